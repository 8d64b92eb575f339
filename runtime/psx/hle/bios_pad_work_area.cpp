// The BIOS pad routines (B0 0x12-0x14) and the two kernel pad-routine entries
// that guest library code calls directly: together they decide whether the
// per-frame pad service may deliver pad data to the guest.
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/hle/Hle.h"
#include "psx/hle/gpr.h"

namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr unsigned kPadStartEntry = 0x0000E884;
constexpr unsigned kPadStopEntry = 0x0000E894;

}  // namespace

bool Hle::dispatchPadBios(unsigned fn) {
    Core& machine = core();
    switch (fn) {
        case 0x12:
            padInitialised = 1;
            padStarted = 0;
            machine.mem_w32(kPadEnableWord, 1, kMappedStore);
            break;
        case 0x13:
            padStarted = 1;
            break;
        case 0x14:
            padStarted = 0;
            break;
        default:
            return false;
    }
    machine.gpr(psx::hle::gpr::kV0) = 0;
    return true;
}

bool Hle::isPadWorkAreaEntry(unsigned address) { return (address & 0x1FFFFFEF) == kPadStartEntry; }

std::optional<Hle::PadWorkAreaAction> Hle::padWorkAreaAction(unsigned address) const {
    if (!isPadWorkAreaEntry(address) || workAreaReady == 0 ||
        core().mem_r32(kB0ExceptionStackEntry) != kExceptionStackTop) {
        return std::nullopt;
    }
    return psx::core::physicalOf(address) == kPadStopEntry ? PadWorkAreaAction::stop : PadWorkAreaAction::start;
}

void Hle::applyPadWorkAreaAction(PadWorkAreaAction action) {
    core().mem_w32(kPadEnableWord, action == PadWorkAreaAction::start ? 1 : 0, kMappedStore);
}

bool Hle::biosPadShouldService() const {
    if (padInitialised == 0) {
        return true;
    }
    if (padStarted == 0) {
        return false;
    }
    return core().mem_r32(kPadEnableWord) != 0;
}
