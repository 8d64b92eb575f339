#pragma once

#include <cstdint>

namespace psx::cpu {

// Lets device-register accesses hand a translated segment's instructions to
// device time mid-segment without any instruction being counted twice.
struct SegmentClockLedger {
    std::uint64_t base = 0;       // executed-instruction count at the segment's start
    std::uint64_t committed = 0;  // of the segment's instructions, already handed over

    void beginSegment(std::uint64_t executed) {
        base = executed;
        committed = 0;
    }

    // Instructions executed since the last commit, now committed.
    std::uint32_t commitThrough(std::uint64_t executed) {
        const std::uint64_t done = executed < base ? 0 : executed - base;
        if (done <= committed) {
            return 0;
        }
        const auto fresh = static_cast<std::uint32_t>(done - committed);
        committed = done;
        return fresh;
    }

    // Of a segment's own instruction count, what is left to account.
    std::uint64_t uncommitted(std::uint64_t executed) const { return executed < committed ? 0 : executed - committed; }
};

}  // namespace psx::cpu
