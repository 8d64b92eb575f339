#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs over the whole machine and the session around
// it: save states, the way back to the title selector, and the overlay menu.
namespace psx::debug {

// state save|load <path>: a refused load leaves the machine as it was.
void state(const DebugCommands::Call& call);
void session(const DebugCommands::Call& call);
void menu(const DebugCommands::Call& call);

}  // namespace psx::debug
