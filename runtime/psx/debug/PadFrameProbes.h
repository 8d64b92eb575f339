#pragma once

#include <cstdint>
#include <vector>

#include "psx/config/diagnostic_config.h"

class Core;

namespace psx::present {
class DisplayPresenter;
}

namespace psx::debug {

// Per pad frame: screenshots, RAM and scene dumps at configured pad frames
// of a replay, then the configured guest pokes, written every frame so that
// they hold even where the game rewrites them. Reads its knobs on the first
// pad frame and refuses a poke the machine does not map; never stops the game.
class PadFrameProbes {
public:
    // The machine it dumps and pokes, and the presenter whose picture it shoots.
    PadFrameProbes(Core& core, psx::present::DisplayPresenter& presenter) : core_(core), presenter_(presenter) {}

    void configure();
    // `padFrame`: the index of the pad frame just serviced.
    void service(unsigned padFrame);

    bool configured = false;
    std::vector<psx::config::GuestPoke> pokes;
    std::vector<std::uint32_t> shotFrames;  // sorted
    std::vector<std::uint32_t> dumpFrames;  // sorted

private:
    Core& core_;
    psx::present::DisplayPresenter& presenter_;
};

}  // namespace psx::debug
