#pragma once

#include "keplin/log.h"

// The configuration's channel, spelled once for the knobs and the diagnostic settings.
namespace psx::config::channel {

inline constinit const keplin::Channel kConfig{"cfg"};

}  // namespace psx::config::channel
