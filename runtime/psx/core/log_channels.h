#pragma once

#include "keplin/log.h"

// The machine's log channels that several areas (core, BIOS services, peripherals) write to, each spelled once.
namespace psx::channel {

inline constinit const keplin::Channel kIrq{"irq"};
inline constinit const keplin::Channel kDmaIrq{"dmairq"};
inline constinit const keplin::Channel kSio{"sio"};

}  // namespace psx::channel
