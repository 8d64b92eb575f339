/*
 * Loads the save state the configuration names, treating an empty path as nothing to do. On
 * failure it prefixes the reason with the variable name and a printable form of the path.
 */
#include "psx/state/ConfiguredState.h"

#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/state/state_files.h"

namespace psx::state {

bool applyConfiguredState(Core& core, std::string& error) {
    error.clear();
    const std::string path = psx::config::load_state_path();
    if (path.empty()) {
        return true;
    }
    if (!loadFromFile(core, path, error)) {
        error = "ORVANTA_LOAD_STATE=" + keplin::text::printable(path) + ": " + error;
        return false;
    }
    return true;
}

}  // namespace psx::state
