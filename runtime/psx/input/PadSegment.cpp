/*
 * Walks a segment's runs to total its frames, find the mask at a frame index (neutral past the
 * end) and count the button-holding frames from an index on; PhaseReplay uses these to find
 * segments it can skip and to report frames it never delivered.
 */
#include "psx/input/PadSegment.h"

#include <fmt/format.h>

namespace psx::input {

std::string describePhase(std::uint64_t key) { return key == kAnyPhase ? "unkeyed" : fmt::format("{:#x}", key); }

std::uint32_t PadSegment::frames() const {
    std::uint32_t total = 0;
    for (const PadRun& run : runs) {
        total += run.frames;
    }
    return total;
}

std::uint16_t PadSegment::maskAt(std::uint32_t i) const {
    for (const PadRun& run : runs) {
        if (i < run.frames) {
            return run.mask;
        }
        i -= run.frames;
    }
    return kNeutralMask;
}

// Example: with runs [0xFFFF×3, 0xFFEF×2] and i = 4, the first run skips 3 (i becomes 1) and the
// second skips 1, so the result is 1.
std::uint32_t PadSegment::inputFramesFrom(std::uint32_t i) const {
    std::uint32_t held = 0;
    for (const PadRun& run : runs) {
        const std::uint32_t skipped = std::min(i, run.frames);
        i -= skipped;
        if (run.mask != kNeutralMask) {
            held += run.frames - skipped;
        }
    }
    return held;
}

}  // namespace psx::input
