#pragma once

#include "keplin/log.h"

// The movie player's log channel, shared by its decoding and its pacing.
namespace psx::movie::channel {

inline constinit const keplin::Channel kFmv{"fmv"};

}  // namespace psx::movie::channel
