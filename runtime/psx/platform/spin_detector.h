#pragma once

#include <cstdint>

// Catches guest code that keeps burning instruction time near one place while
// the host waits for it to yield (typically polling a device status the
// machine does not model).
namespace psx::platform {

struct SpinDetectorState {
    std::uint64_t accumulatedTicks = 0;
    std::uint32_t anchorPc = 0;
    std::int32_t runs = 0;
};

struct SpinSample {
    std::uint32_t pc = 0;
    bool waiting = false;  // the host has requested a turn the guest has not yet given
    std::uint32_t ticks = 0;
};

struct SpinLimits {
    std::uint64_t windowTicks = 8'000'000;  // 0 disables
    std::int32_t runs = 48;                 // 0 or less disables
};

// True when the guest has spun long enough to be stopped.
bool sampleSpinDetector(SpinDetectorState& state, SpinSample sample, SpinLimits limits);

// Reports the spin and ends the process with status 137.
[[noreturn]] void spinFault(std::uint32_t anchorPc, std::uint32_t lastPc, unsigned long long instructions);

}  // namespace psx::platform
