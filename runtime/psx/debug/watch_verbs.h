#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs over the machine's store watch.
namespace psx::debug {

// watch <lo-hex> <hi-hex>: arms the watch over [lo, hi).
void watch(const DebugCommands::Call& call);
// unwatch: turns it off.
void unwatch(const DebugCommands::Call& call);
// hits: stores seen in the range since it was armed.
void watchHits(const DebugCommands::Call& call);

}  // namespace psx::debug
