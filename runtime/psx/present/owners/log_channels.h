#pragma once

#include "keplin/log.h"

// The ownership log channel that several files write to, spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kOwners{"owners"};

}  // namespace psx::channel
