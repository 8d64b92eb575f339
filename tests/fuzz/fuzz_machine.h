#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "support/null_runtime.h"

// One machine with no title for the targets that need guest memory, built
// once per process, and a quiet log: a target logs its refusals on every
// input.
namespace fuzzing {

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

inline Game& machine() {
    static const bool quiet = (keplin::set_sink([](keplin::Level, std::string_view) {}), true);
    static const std::unique_ptr<Game> game = testsupport::makeGame();
    (void)quiet;
    return *game;
}

// Copies the bytes into guest memory at the address, ending them with a NUL.
inline void putGuestBytes(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    core.mem_write(address, bytes, kMapped);
    core.mem_w8(address + static_cast<std::uint32_t>(bytes.size()), 0, kMapped);
}

}  // namespace fuzzing
