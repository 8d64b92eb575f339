#pragma once

#include <cstdint>
#include <optional>

#include "keplin/little_endian.h"
#include "psx/core/Core.h"

// Reads of guest words that the title's motion rules reach through guest
// pointers. A stale pointer may lead anywhere, and a device register read
// pops FIFOs: these read main RAM and the scratchpad only, and answer
// nothing for any other address.
namespace vlm {

inline std::optional<std::uint32_t> mappedWord(Core& core, std::uint32_t address) {
    const std::uint8_t* bytes = core.host_ptr({address, 4});
    return bytes != nullptr ? std::optional(keplin::load_le32(bytes)) : std::nullopt;
}

inline std::optional<std::uint16_t> mappedHalf(Core& core, std::uint32_t address) {
    const std::uint8_t* bytes = core.host_ptr({address, 2});
    return bytes != nullptr ? std::optional(keplin::load_le16(bytes)) : std::nullopt;
}

inline std::optional<std::uint8_t> mappedByte(Core& core, std::uint32_t address) {
    const std::uint8_t* bytes = core.host_ptr({address, 1});
    return bytes != nullptr ? std::optional(*bytes) : std::nullopt;
}

}  // namespace vlm
