#include "psx/host/FirstRunSetup.h"

#include "keplin/log.h"

namespace psx::host {

FirstRunSetup::Outcome FirstRunSetup::run(bool showWindow, std::string_view problem) const {
    if (showWindow) {
        keplin::error("setup", "the {} setup screen could not open: no setup screen in this build",
                      identity.displayName);
    }
    keplin::error("setup", "{}", problem);
    return Outcome::failed;
}

}  // namespace psx::host
