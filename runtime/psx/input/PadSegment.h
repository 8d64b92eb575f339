#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psx::input {

// The all-ones phase key: any phase, an unkeyed segment.
inline constexpr std::uint64_t kAnyPhase = ~std::uint64_t{0};
// The neutral button mask (active low): nothing pressed.
inline constexpr std::uint16_t kNeutralMask = 0xFFFF;

// "unkeyed" for the all-ones key, else the key in 0x-prefixed hex.
std::string describePhase(std::uint64_t key);

// That many consecutive pad frames with one button mask.
struct PadRun {
    std::uint16_t mask = kNeutralMask;
    std::uint32_t frames = 0;
};

// The pad frames recorded while the title reported one input phase.
struct PadSegment {
    std::uint64_t key = kAnyPhase;
    std::vector<PadRun> runs;

    // The sum of the runs; a decoded segment is refused before it could wrap.
    std::uint32_t frames() const;
    // The mask of frame i of the segment; neutral past its end.
    std::uint16_t maskAt(std::uint32_t i) const;
    // The frames at index i or later that hold a button.
    std::uint32_t inputFramesFrom(std::uint32_t i) const;
    // The segment's key is all-ones or equals the phase.
    bool matches(std::uint64_t phase) const { return key == kAnyPhase || key == phase; }
};

}  // namespace psx::input
