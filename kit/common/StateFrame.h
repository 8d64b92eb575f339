#pragma once

#include <array>
#include <cstdint>

#include "kit/common/StateReader.h"
#include "kit/common/StateWriter.h"

namespace kit {

// A device's saved state opens with its own 8-byte magic and a version, so a
// load can refuse another device's bytes or another layout before reading on.
using StateMagic = std::array<std::uint8_t, 8>;

template <class Core>
bool writeFramedState(KitStateStream& stream, const StateMagic& magic, std::uint32_t version, Core& core) {
    StateWriter writer(stream);
    writer.raw(magic);
    writer.field(version);
    writer.field(core);
    return writer.ok();
}

// Fills `loaded` from a whole framed state: false for another magic or version,
// bytes short or left over, or fields the core's own valid() refuses.
template <class Core>
bool readFramedState(KitStateStream& stream, const StateMagic& magic, std::uint32_t version, Core& loaded) {
    StateReader reader(stream);
    StateMagic found{};
    reader.raw(found);
    std::uint32_t foundVersion = 0;
    reader.field(foundVersion);
    if (!reader.ok() || found != magic || foundVersion != version) {
        return false;
    }
    reader.field(loaded);
    return reader.finished() && loaded.valid();
}

}  // namespace kit
