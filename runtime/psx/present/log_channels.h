#pragma once

#include "keplin/log.h"

// The presentation's log channels that several files write to, each spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kWide{"wide"};
inline constinit const keplin::Channel kMotion{"motion"};

}  // namespace psx::channel
