#include "psx/hle/PlatformHle.h"

#include <cstdlib>

#include "keplin/log.h"
#include "psx/game/Game.h"
#include "psx/hle/StockVSync.h"
#include "psx/hle/gpr.h"

namespace {

constexpr std::string_view kChannel = "plat-hle";

// The bound descriptor answers every VSync call; the entry itself carries no state.
void serveVSync(Core* core) { core->game->platformHle.vsync->serve(*core); }

}  // namespace

bool PlatformHle::insert(unsigned address, Service service) {
    for (int i = 0; i < count; ++i) {
        if (addresses[i] != address)
            continue;
        if (address == vsyncAddress() && services[i] != service) {
            keplin::error(kChannel, "refused replacement of the VSync frame boundary at 0x{:08X}", address);
            return false;
        }
        services[i] = service;
        game->core.dispatchEpoch.advance();
        return true;
    }
    if (count == kCapacity) {
        keplin::error(kChannel, "hardware-service table is full while registering 0x{:08X}", address);
        return false;
    }
    addresses[count] = address;
    services[count] = service;
    ++count;
    low = address < low ? address : low;
    high = address > high ? address : high;
    game->core.dispatchEpoch.advance();
    return true;
}

void PlatformHle::bindStock(unsigned address, Service service) {
    if (address != 0 && !insert(address, service))
        std::abort();
}

void PlatformHle::bindVSync(const psx::hle::StockVSync& v) {
    if (v.routine == 0)
        return;
    if (vsync != nullptr) {
        if ((vsync->routine & 0x1FFFFFFF) != (v.routine & 0x1FFFFFFF)) {
            keplin::error(kChannel, "conflicting VSync addresses 0x{:08X} and 0x{:08X}", vsync->routine, v.routine);
            std::abort();
        }
        if (vsync->fieldCounter != v.fieldCounter) {
            keplin::error(kChannel, "conflicting VSync query counters 0x{:08X} and 0x{:08X}", vsync->fieldCounter,
                          v.fieldCounter);
            std::abort();
        }
    }
    const psx::hle::StockVSync* previous = vsync;
    vsync = &v;
    if (!insert(v.routine, serveVSync)) {
        vsync = previous;
        std::abort();
    }
}

unsigned PlatformHle::vsyncAddress() const { return vsync != nullptr ? vsync->routine : 0; }

void PlatformHle::requireNativeFrameLoopContract() const {
    if (vsyncAddress() != 0)
        return;
    keplin::error(kChannel, "no measured VSync address; refusing guest execution");
    std::abort();
}

void PlatformHle::completeImmediately(Core* core) { core->gpr(psx::hle::gpr::kV0) = 0; }
