#pragma once

#include <string>

class Core;

namespace psx::state {

// Loads the save state ORVANTA_LOAD_STATE names into the machine: true when
// none is named or it loaded, else false with "ORVANTA_LOAD_STATE=<path>:
// <reason>" in `error`.
bool applyConfiguredState(Core& core, std::string& error);

}  // namespace psx::state
