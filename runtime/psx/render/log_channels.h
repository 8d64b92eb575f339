#pragma once

#include "keplin/log.h"

// The renderer's log channel that several files write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kRender{"render"};

}  // namespace psx::channel
