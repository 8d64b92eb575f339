#pragma once

#include <cstdint>
#include <optional>

namespace vlm {

// Where the native replacement of the game's outer loop stands.
enum class OuterStep : std::uint32_t {
    boot = 0,
    coldFrontEnd = 1,
    introMovies = 2,
    frontEndAgain = 3,
    frontEndPoll = 4,
    memoryScreen = 5,
    interactiveSelection = 6,
    prepareResident = 7,
    residentPlay = 8,
    levelTransition = 9,
    ended = 10,
};

struct OuterLoopState {
    OuterStep step = OuterStep::boot;
    // The level index a developer warp asked for, taken when the level ends.
    std::optional<std::uint16_t> warpLevel;
};

}  // namespace vlm
