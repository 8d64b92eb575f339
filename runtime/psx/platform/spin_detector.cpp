/*
 * Counts guest ticks into fixed windows. At the end of each window it checks whether the guest is
 * still waiting near the same pc, and enough windows in a row tell the caller to stop it.
 * spinFault then logs, prints a backtrace and exits.
 */
#include "psx/platform/spin_detector.h"

#include <algorithm>
#include <cstdlib>

#include "keplin/host_backtrace.h"
#include "keplin/log.h"

namespace psx::platform {

bool sampleSpinDetector(SpinDetectorState& state, SpinSample sample, SpinLimits limits) {
    // Either limit at its off value turns detection off before any state changes.
    if (limits.windowTicks == 0 || limits.runs <= 0) {
        return false;
    }
    state.accumulatedTicks += sample.ticks;
    if (state.accumulatedTicks < limits.windowTicks) {
        return false;
    }
    // Ticks past the window are dropped, so each window starts empty.
    state.accumulatedTicks = 0;
    if (!sample.waiting) {
        state.anchorPc = sample.pc;
        state.runs = 0;
        return false;
    }
    // Still near the anchor (same 512 KiB): one more spinning window.
    if (state.anchorPc != 0 && (sample.pc ^ state.anchorPc) < 0x80000) {
        // The clamp keeps runs from growing past the limit; with runs 48, a new anchor counts 1
        // and the 47th following window near it returns true.
        state.runs = std::min(state.runs, limits.runs) + 1;
        return state.runs >= limits.runs;
    }
    state.anchorPc = sample.pc;
    state.runs = 1;
    return limits.runs == 1;
}

void spinFault(std::uint32_t anchorPc, std::uint32_t lastPc, unsigned long long instructions) {
    keplin::error("spin",
                  "FATAL: guest burned instruction time without yielding to the host — likely polling an unmodeled "
                  "device/status; anchor pc=0x{:08X}, last pc=0x{:08X}, ~{} instructions",
                  anchorPc, lastPc, instructions);
    void* frames[64];
    const int count = orvanta::host::captureBacktrace(frames, 64);
    orvanta::host::emitBacktrace(keplin::Level::error, "spin", {frames, static_cast<std::size_t>(count)});
    // _Exit skips atexit handlers and static destructors.
    std::_Exit(137);
}

}  // namespace psx::platform
