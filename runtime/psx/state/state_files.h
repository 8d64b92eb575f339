#pragma once

#include <optional>
#include <string>

#include "psx/state/StateOutcome.h"

class Core;

namespace psx::state {

// Saves the whole machine the core belongs to into a state file at `path`,
// written beside it first and renamed, so a failed save never leaves half a
// file. False with `error` naming the cause. Between fields only; a Core that
// runs alone has no machine to save, and passing one is a broken contract.
bool saveToFile(Core& core, const std::string& path, std::string& error);

// Puts the core's machine back from the state file at `path`; empty with
// `error` naming the cause when the file cannot be read or is refused, and
// then the machine is as it was. Between fields only.
std::optional<StateOutcome> loadFromFile(Core& core, const std::string& path, std::string& error);

}  // namespace psx::state
