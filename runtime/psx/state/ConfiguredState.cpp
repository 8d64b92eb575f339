#include "psx/state/ConfiguredState.h"

#include "psx/config/config.h"

namespace psx::state {

bool applyConfiguredState(Core& /*core*/, std::string& error) {
    const std::string path = psx::config::load_state_path();
    if (path.empty()) {
        return true;
    }
    error = "ORVANTA_LOAD_STATE=" + path + ": save states are not built yet";
    return false;
}

}  // namespace psx::state
