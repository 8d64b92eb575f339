#pragma once

#include "keplin/log.h"

// The motion log channel that several files write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kMotion{"motion"};

}  // namespace psx::channel
