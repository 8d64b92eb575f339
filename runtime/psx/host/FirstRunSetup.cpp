#include "psx/host/FirstRunSetup.h"

#include "keplin/log.h"

namespace psx::host {

FirstRunSetup::Outcome FirstRunSetup::run(bool showWindow) const {
    if (showWindow) {
        keplin::error("setup", "the {} setup screen could not open: no setup screen in this build",
                      identity.displayName);
    } else {
        keplin::error("setup", "{} has no disc: set {} or ORVANTA_DISC, or set ORVANTA_SHOW_WINDOW=1 to choose one",
                      identity.displayName, identity.discEnvVar != nullptr ? identity.discEnvVar : "its disc variable");
    }
    return Outcome::failed;
}

}  // namespace psx::host
