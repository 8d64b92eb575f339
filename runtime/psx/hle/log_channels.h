#pragma once

#include "keplin/log.h"

// The BIOS services' log channels, each spelled once for every file that logs on it.
namespace psx::hle::channel {

inline constinit const keplin::Channel kHle{"hle"};
inline constinit const keplin::Channel kBios{"bios"};
inline constinit const keplin::Channel kEvent{"ev"};
inline constinit const keplin::Channel kPlatformHle{"plat-hle"};

}  // namespace psx::hle::channel
