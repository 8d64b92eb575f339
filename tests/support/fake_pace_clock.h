#pragma once

#include <chrono>
#include <vector>

#include "psx/frame/PaceClock.h"

namespace testsupport {

// A pace clock that stands still until told or slept on: every sleep is
// recorded and moves the clock on by exactly its length. Installed while it lives.
class FakePaceClock final : public psx::frame::PaceClock {
public:
    explicit FakePaceClock(double startMs = 1000.0) : now(startMs), scope_(*this) {}

    double nowMs() override { return now; }
    void sleepFor(std::chrono::nanoseconds duration) override {
        sleeps.push_back(duration);
        now += static_cast<double>(duration.count()) / 1'000'000.0;
    }

    double now;
    std::vector<std::chrono::nanoseconds> sleeps;

private:
    psx::frame::ScopedPaceClock scope_;
};

}  // namespace testsupport
