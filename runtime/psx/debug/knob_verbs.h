#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs over the log channels, the runtime knobs, the
// owner journal and the live renderer. None changes a saved setting.
namespace psx::debug {

// debug <channels>: replaces the debug channels; bare clears them.
void debugChannels(const DebugCommands::Call& call);
void cvars(const DebugCommands::Call& call);
// cvar <name> [value]: sets a knob for this run; bare clears it.
void cvar(const DebugCommands::Call& call);
// owners [n|write]
void owners(const DebugCommands::Call& call);
// renderpath [record|device]
void renderPath(const DebugCommands::Call& call);
void latchGpuFault(const DebugCommands::Call& call);
// setires <0..4>: the live internal resolution, 0 for automatic.
void setInternalResolution(const DebugCommands::Call& call);

}  // namespace psx::debug
