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

// What one step of the interactive selection answers.
enum class SelectionStep {
    running = 0,
    chosen = 1,  // prepare the level
    back = 2,    // back to the front end
};

// What one logic frame of a level's preparation answers.
enum class PreparationStep {
    preparing = 0,
    running = 1,  // the level runs: the native loop drives its updates
    failed = 2,   // the level start failed; the loop shuts the game down
};

// Where the game goes when a level's resident play ends.
enum class ResidentExit {
    toColdFrontEnd = 0,
    toFrontEnd = 1,
    toNextLevel = 2,
    toLevelTransition = 3,
    toEnd = 4,
};

struct OuterLoopState {
    OuterStep step = OuterStep::boot;
    // The level index a developer warp asked for, taken when the level ends.
    std::optional<std::uint16_t> warpLevel;
};

}  // namespace vlm
