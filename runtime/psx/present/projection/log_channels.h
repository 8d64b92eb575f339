#pragma once

#include "keplin/log.h"

// The projection's log channel that several files write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kWide{"wide"};

}  // namespace psx::channel
