#pragma once

#include <cstdint>

class Game;

namespace psx {

// The summary lines a main-window session logs when its run ends.
struct RunEndReport {
    Game& game;

    void emit(std::uint64_t steps) const;
};

}  // namespace psx
