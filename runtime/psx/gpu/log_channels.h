#pragma once

#include "keplin/log.h"

// The GPU's log channel that several files write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kHostPackets{"host-packets"};

}  // namespace psx::channel
