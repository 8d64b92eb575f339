/*
 * Provides the process-wide pacing clock: a steady-clock implementation by default, which
 * ScopedPaceClock swaps and then restores from its saved pointer, so nested scopes must unwind in
 * reverse order. sleepUntil measures what is left against whichever clock is in force.
 */
#include "psx/frame/PaceClock.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace psx::frame {
namespace {

class SteadyPaceClock final : public PaceClock {
public:
    double nowMs() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1'000'000.0;
    }
    void sleepFor(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Past this many milliseconds the nanoseconds no longer fit an i64.
constexpr double kLongestSleepMs = 9'223'372'036'000.0;

SteadyPaceClock g_steady;
PaceClock* g_clock = &g_steady;

}  // namespace

PaceClock& paceClock() { return *g_clock; }

ScopedPaceClock::ScopedPaceClock(PaceClock& clock) : previous_(g_clock) { g_clock = &clock; }

ScopedPaceClock::~ScopedPaceClock() { g_clock = previous_; }

void sleepUntil(double deadlineMs) {
    PaceClock& clock = paceClock();
    const double remaining = deadlineMs - clock.nowMs();
    // Written as a negated comparison so a NaN remainder also returns at once.
    if (!(remaining > 0)) {
        return;
    }
    // Larger remainders would overflow the int64 cast, so they sleep the longest representable
    // duration instead.
    if (remaining >= kLongestSleepMs) {
        clock.sleepFor(std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()));
        return;
    }
    const double nanoseconds = remaining * 1'000'000.0;
    const auto whole = static_cast<std::int64_t>(nanoseconds);
    // Rounds up: 1.0000005 ms is 1000000.5 ns, truncated to 1000000 and bumped to 1000001, so the
    // sleep never ends before the deadline.
    clock.sleepFor(std::chrono::nanoseconds(whole + (static_cast<double>(whole) < nanoseconds ? 1 : 0)));
}

}  // namespace psx::frame
