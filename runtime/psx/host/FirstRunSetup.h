#pragma once

#include <cstdint>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

// Asks the player for a title's disc image when none can be found. The setup
// screen is not in this build: without a window the player is told which
// variables name a disc, with one that the screen cannot open.
class FirstRunSetup {
public:
    enum class Outcome : std::uint8_t {
        ready,   // a disc was chosen and saved
        closed,  // the player closed the screen
        failed,  // no disc and no way to ask for one
    };

    explicit FirstRunSetup(const TitleIdentity& identity) : identity(identity) {}

    Outcome run(bool showWindow) const;

    const TitleIdentity& identity;
};

}  // namespace psx::host
