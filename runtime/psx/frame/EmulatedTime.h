#pragma once

#include <cstdint>
#include <optional>

#include "psx/frame/CpuTicks.h"

namespace psx::frame {

using u128 = unsigned __int128;

// Whole ticks of `fields` display fields split into `parts` at `mHz`:
// floor(ceil(K * fields / (mHz * parts)) / 2^32); 0 when any argument is 0.
CpuTicks displayFieldCpuTicks(unsigned fields, unsigned parts, unsigned mHz);

// The machine's clock: guest CPU cycles in 32.32 fixed point, advanced by
// executed instructions and by whole display fields. Every conversion is exact
// integer arithmetic, so emulated time never drifts from the field rate.
class EmulatedTime {
public:
    struct DisplayWaitPlan {
        u128 start = 0;
        unsigned part = 0;  // 1-based number of the step within its wait
        u128 end = 0;
    };

    void advanceInstructions(unsigned ticks);
    void advanceTo(CpuTicks ticks);

    CpuTicks nowTicks() const { return static_cast<CpuTicks>(now_ >> 32); }
    CpuTicks boundaryTicks() const { return static_cast<CpuTicks>(boundary_ >> 32); }
    u128 now() const { return now_; }
    u128 boundary() const { return boundary_; }

    unsigned fieldsSinceBoundary(unsigned mHz) const;
    CpuTicks ticksToNextField(unsigned mHz) const;

    static std::uint64_t hSyncCountAt(u128 time, unsigned mHz, unsigned lines);
    std::uint64_t hSyncCount(unsigned mHz, unsigned lines) const;
    std::uint64_t hSyncsSinceBoundary(unsigned mHz, unsigned lines) const;

    DisplayWaitPlan planDisplayWait(unsigned fields, unsigned parts, unsigned mHz) const;
    std::optional<CpuTicks> displayWaitEndTicks(unsigned fields, unsigned parts, unsigned mHz) const;
    bool advanceDisplayFields(unsigned fields, unsigned parts, unsigned mHz);

    // Sets the clock as a save state recorded it; any cadence wait in progress is forgotten.
    void restore(u128 now, u128 boundary);

private:
    u128 now_ = 0;
    u128 boundary_ = 0;
    u128 planStart_ = 0;
    unsigned planFields_ = 0;
    unsigned planParts_ = 0;
    unsigned planCount_ = 0;  // parts of the cached wait already done; 0 = none cached
};

}  // namespace psx::frame
