#pragma once

#include "keplin/log.h"

// The memory card's channel, spelled once for the card service and its image and directory.
namespace psx::platform::card::channel {

inline constinit const keplin::Channel kCard{"card"};

}  // namespace psx::platform::card::channel
