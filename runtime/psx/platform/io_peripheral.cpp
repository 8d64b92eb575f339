/*
 * Serves guest loads and stores to the SIO0 port, the interrupt status and mask registers, and
 * root counters 1 and 2, choosing the register by physical address and passing it to the attached
 * devices and timing. Each entry point returns false when no devices are attached or the address
 * is none of these, so the caller handles that access itself. Reads of I_STAT and I_MASK, and
 * control writes, are traced with the return address.
 */
#include "psx/platform/io_peripheral.h"

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/Sio0.h"
#include "psx/core/log_channels.h"
#include "psx/core/memory_map.h"
#include "psx/frame/Timing.h"

namespace psx::platform {
namespace {

constexpr unsigned kSio0First = 0x1F801040;
constexpr unsigned kSio0Last = 0x1F80104F;
constexpr unsigned kIStat = 0x1F801070;
constexpr unsigned kIMask = 0x1F801074;
constexpr unsigned kRootCounter1Value = 0x1F801110;
constexpr unsigned kRootCounter2First = 0x1F801120;
constexpr unsigned kRootCounter2Last = 0x1F80112B;

enum Sio0Register : unsigned {
    kData = 0,
    kStatus = 2,
    kMode = 4,
    kControl = 5,
    kBaudReload = 7
};

using psx::core::physicalOf;

unsigned readSio0(psx::core::Sio0& sio, unsigned physical) {
    // SIO0 registers sit at even offsets, so (physical >> 1) & 7 picks one: 0x1F801044 gives 2
    // (status) and 0x1F80104A gives 5 (control). An odd address reaches its even neighbour's
    // register, and unlisted slots read as 0.
    switch ((physical >> 1) & 7) {
        case kData:
            return sio.dataRead();
        case kStatus:
            return sio.status();
        case kMode:
            return sio.mode();
        case kControl:
            return sio.control();
        case kBaudReload:
            return sio.baudReload();
        default:
            return 0;
    }
}

void writeSio0(Core& core, psx::core::Sio0& sio, unsigned physical, unsigned value) {
    // Writes to the status register or to unlisted slots are dropped.
    switch ((physical >> 1) & 7) {
        case kData:
            sio.dataWrite(value);
            break;
        case kMode:
            sio.setMode(value);
            break;
        case kControl:
            sio.ctrlWrite(static_cast<unsigned short>(value & 0xFFFF));
            keplin::debug(psx::channel::kSio, "w CTRL {:04X} (raw {:04X}) ra={:08X}", sio.control(), value,
                          core.gpr(Core::kRegRa));
            break;
        case kBaudReload:
            sio.setBaudReload(value);
            break;
        default:
            break;
    }
}

void logRegisterRead(const Core& core, const char* name, unsigned value) {
    keplin::debug(psx::channel::kIrq, "r {} = 0x{:03X} (stat=0x{:03X} mask=0x{:03X}) ra={:08X}", name, value,
                  core.iStat, core.iMask, core.gpr(Core::kRegRa));
}

}  // namespace

// True for root counter 1's value and root counter 2's value address, the two reads here that
// return a running counter.
bool readsGuestClock(unsigned address) {
    const unsigned physical = physicalOf(address);
    return physical == kRootCounter1Value || physical == kRootCounter2First;
}

bool readIoPeripheral(Core& core, unsigned address, unsigned& value) {
    // Without attached devices every address is left to the caller.
    if (!core.devices.attached()) {
        return false;
    }
    psx::frame::Timing& timing = *core.devices.timing;
    const unsigned physical = physicalOf(address);
    if (physical >= kSio0First && physical <= kSio0Last) {
        value = readSio0(*core.devices.sio0, physical);
    } else if (physical == kIStat) {
        value = core.irqStatLatch();
        logRegisterRead(core, "I_STAT", value);
    } else if (physical == kIMask) {
        value = core.iMask;
        logRegisterRead(core, "I_MASK", value);
    } else if (physical == kRootCounter1Value) {
        // Only the counter's low 16 bits are returned.
        value = timing.hSyncCounter() & 0xFFFF;
    } else if (physical >= kRootCounter2First && physical <= kRootCounter2Last) {
        // Root counter 2's registers lie 4 bytes apart: 0x1F801120 gives 0 (value), 0x1F801124
        // gives 1 (mode), 0x1F801128 gives 2 (target). The range ends at 0x1F80112B, so 3 never
        // occurs and default is only the target.
        switch ((physical >> 2) & 3) {
            case 0:
                value = timing.rootCounter2() & 0xFFFF;
                break;
            case 1:
                value = timing.rootCounter2Mode();
                break;
            default:
                value = timing.rootCounter2Target();
                break;
        }
    } else {
        return false;
    }
    return true;
}

bool writeIoPeripheral(Core& core, psx::core::GuestStore store) {
    if (!core.devices.attached()) {
        return false;
    }
    psx::frame::Timing& timing = *core.devices.timing;
    const unsigned physical = physicalOf(store.address);
    if (physical >= kSio0First && physical <= kSio0Last) {
        writeSio0(core, *core.devices.sio0, physical, store.value);
    } else if (physical == kIStat) {
        // The latch runs first, so a CD interrupt that arrived before the
        // write is acknowledged by it rather than appearing afterwards.
        const unsigned old = core.irqStatLatch();
        // Bits written as 1 keep their pending state and bits written as 0 clear it: old 0x005
        // written with 0x004 leaves 0x004.
        core.iStat = old & (store.value & kIrqRegisterMask);
        keplin::debug(psx::channel::kIrq, "w I_STAT 0x{:03X}: 0x{:03X} -> 0x{:03X} ra={:08X}",
                      store.value & kIrqRegisterMask, old, core.iStat, core.gpr(Core::kRegRa));
    } else if (physical == kIMask) {
        core.iMask = store.value & kIrqRegisterMask;
        // Setting the flag has the core check interrupts again, since a bit unmasked here may
        // already be pending.
        core.pendingWork |= Core::kPendingCheckInterrupts;
        keplin::debug(psx::channel::kIrq, "w I_MASK 0x{:03X} ra={:08X}", core.iMask, core.gpr(Core::kRegRa));
    } else if (physical == kRootCounter1Value) {
        timing.hSyncCounterWrite(static_cast<unsigned short>(store.value & 0xFFFF));
    } else if (physical >= kRootCounter2First && physical <= kRootCounter2Last) {
        switch ((physical >> 2) & 3) {
            case 0:
                timing.rootCounter2WriteValue(static_cast<unsigned short>(store.value & 0xFFFF));
                break;
            case 1:
                timing.rootCounter2WriteMode(store.value);
                break;
            default:
                timing.rootCounter2WriteTarget(store.value);
                break;
        }
    } else {
        // Any other address is not a register handled here, and the store goes back to the caller.
        return false;
    }
    return true;
}

}  // namespace psx::platform
