#pragma once

#include "keplin/log.h"

// The presentation's log channel that the presenter and the render state
// write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kPresent{"present"};

}  // namespace psx::channel
