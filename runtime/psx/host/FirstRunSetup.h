#pragma once

#include <cstdint>
#include <string_view>

#include "psx/host/TitleIdentity.h"

namespace psx::host {

// Asks the player for a title's disc image when none can be found. The setup
// screen is not in this build: the player is told why the title has no
// executable (the problem provisioning found), and with a window shown also
// that the screen cannot open.
class FirstRunSetup {
public:
    enum class Outcome : std::uint8_t {
        ready,   // a disc was chosen and saved
        closed,  // the player closed the screen
        failed,  // no disc and no way to ask for one
    };

    explicit FirstRunSetup(const TitleIdentity& identity) : identity(identity) {}

    Outcome run(bool showWindow, std::string_view problem) const;

    const TitleIdentity& identity;
};

}  // namespace psx::host
