/*
 * Keeps the table of guest routine addresses that native code serves. insert registers or replaces
 * an entry, widens the low..high window that lookup checks first, and advances the dispatch epoch
 * on each change. bindStock and bindVSync are how the title's stock descriptors bind, and both
 * abort the process when the insert fails. Once bound, the VSync entry cannot change its service,
 * and a second VSync descriptor must agree with the first on routine and field counter or the
 * process stops.
 */
#include "psx/hle/PlatformHle.h"

#include <cstdlib>

#include "cpu/DispatchEpoch.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/hle/StockVSync.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"

namespace psx::hle {

namespace {

namespace channel = psx::hle::channel;

// The bound descriptor answers every VSync call; the entry itself carries no state.
void serveVSync(Core* core) { core->devices.platformHle->vsync->serve(*core); }

}  // namespace

bool PlatformHle::insert(unsigned address, Service service) {
    for (int i = 0; i < count; ++i) {
        if (addresses[i] != address) {
            continue;
        }
        // Re-registering the VSync address is allowed only with its current service: rebinding
        // serveVSync passes, while completeImmediately at that address is refused.
        if (address == vsyncAddress() && services[i] != service) {
            keplin::error(channel::kPlatformHle, "refused replacement of the VSync frame boundary at 0x{:08X}",
                          address);
            return false;
        }
        services[i] = service;
        dispatchEpoch_.advance();
        return true;
    }
    if (count == kCapacity) {
        keplin::error(channel::kPlatformHle, "hardware-service table is full while registering 0x{:08X}", address);
        return false;
    }
    addresses[count] = address;
    services[count] = service;
    ++count;
    // The window only grows, since entries are never removed, so lookup can turn away an address
    // outside it without scanning.
    low = address < low ? address : low;
    high = address > high ? address : high;
    dispatchEpoch_.advance();
    return true;
}

void PlatformHle::bindStock(unsigned address, Service service) {
    if (address != 0 && !insert(address, service)) {
        std::abort();
    }
}

void PlatformHle::bindVSync(const psx::hle::StockVSync& v) {
    if (v.routine == 0) {
        return;
    }
    if (vsync != nullptr) {
        // Comparing physical addresses lets two descriptors that name the same routine through
        // different address mirrors agree.
        if (psx::core::physicalOf(vsync->routine) != psx::core::physicalOf(v.routine)) {
            keplin::fatal(channel::kPlatformHle, "conflicting VSync addresses 0x{:08X} and 0x{:08X}", vsync->routine,
                          v.routine);
        }
        if (vsync->fieldCounter != v.fieldCounter) {
            keplin::fatal(channel::kPlatformHle, "conflicting VSync query counters 0x{:08X} and 0x{:08X}",
                          vsync->fieldCounter, v.fieldCounter);
        }
    }
    // vsync is set before the insert because insert guards whatever vsyncAddress() returns. On
    // failure the previous descriptor is restored before the abort.
    const psx::hle::StockVSync* previous = vsync;
    vsync = &v;
    if (!insert(v.routine, serveVSync)) {
        vsync = previous;
        std::abort();
    }
}

unsigned PlatformHle::vsyncAddress() const { return vsync != nullptr ? vsync->routine : 0; }

void PlatformHle::requireNativeFrameLoopContract() const {
    if (vsyncAddress() != 0) {
        return;
    }
    keplin::fatal(channel::kPlatformHle, "no measured VSync address; refusing guest execution");
}

// Leaves v0 = 0 and touches nothing else.
void PlatformHle::completeImmediately(Core* core) { core->gpr(psx::hle::gpr::kV0) = 0; }

}  // namespace psx::hle
