#pragma once

#include <chrono>

namespace psx::frame {

// The wall clock that pacing reads and sleeps on: the steady clock, read as
// f64 milliseconds (its nanoseconds divided by 1,000,000). Tests install a
// fake one to check deadlines and sleeps by their order, without waiting.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    virtual double nowMs() = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

// The clock in force: the steady clock unless a test installed another.
PaceClock& paceClock();

// While it lives, `clock` is the clock in force; the one before comes back after.
class ScopedPaceClock {
public:
    explicit ScopedPaceClock(PaceClock& clock);
    ~ScopedPaceClock();
    ScopedPaceClock(const ScopedPaceClock&) = delete;
    ScopedPaceClock& operator=(const ScopedPaceClock&) = delete;

private:
    PaceClock* previous_;
};

// Sleeps until the deadline (ms on the clock in force), rounded up to whole
// nanoseconds; returns at once when there is none or it has passed. Never spins.
void sleepUntil(double deadlineMs);

}  // namespace psx::frame
