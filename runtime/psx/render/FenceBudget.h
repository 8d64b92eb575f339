#pragma once

#include <chrono>

namespace psx::render {

// How long RenderDevice::submitAndWait waits for the GPU before it calls it
// lost: five seconds of wall-clock time. A process whose fences may be slow
// with nothing lost (tests drawing on the software GPU of a busy machine)
// allows longer while a ScopedFenceBudget lives.
inline constexpr std::chrono::milliseconds kFenceBudget{5000};

// The budget in force.
std::chrono::milliseconds fenceBudget();

// While it lives, `budget` is the budget in force; the one before comes back after.
class ScopedFenceBudget {
public:
    explicit ScopedFenceBudget(std::chrono::milliseconds budget);
    ~ScopedFenceBudget();
    ScopedFenceBudget(const ScopedFenceBudget&) = delete;
    ScopedFenceBudget& operator=(const ScopedFenceBudget&) = delete;

private:
    std::chrono::milliseconds previous_;
};

}  // namespace psx::render
