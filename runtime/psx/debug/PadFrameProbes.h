#pragma once

#include <cstdint>
#include <vector>

#include "psx/config/diagnostic_config.h"

class Core;
class Game;

namespace psx::debug {

// Per pad frame: screenshots, RAM and scene dumps at configured pad frames
// of a replay, then the configured guest pokes, written every frame so that
// they hold even where the game rewrites them. Reads its knobs on the first
// pad frame and refuses a poke the machine does not map; never stops the game.
class PadFrameProbes {
public:
    void configure(Core& core);
    // `padFrame`: the index of the pad frame just serviced.
    void service(Game& game, unsigned padFrame);

    bool configured = false;
    std::vector<psx::config::GuestPoke> pokes;
    std::vector<std::uint32_t> shotFrames;  // sorted
    std::vector<std::uint32_t> dumpFrames;  // sorted
};

}  // namespace psx::debug
