#pragma once

#include "psx/core/GuestStore.h"

class Core;

// The first stop of the I/O dispatch: the interrupt controller's two
// registers, the serial pad port and root counters 1 and 2.
namespace psx::platform {

// True when the address was claimed; `value` then holds the read result.
bool readIoPeripheral(Core& core, unsigned address, unsigned& value);
// True when the address was claimed and the write performed.
bool writeIoPeripheral(Core& core, psx::core::GuestStore store);
// The two counters that read emulated time: root counter 1 and root counter 2's value.
bool readsGuestClock(unsigned address);

}  // namespace psx::platform
