/*
 * Keeps a volume register's bits and its level: set fixes the level or starts a sweep from the
 * level in force, and tick steps a sweeping level's magnitude whenever its ramp is due.
 */
#include "kit/spu/SweepVolume.h"

#include <algorithm>
#include <cstdlib>

namespace kit::spu {

void SweepVolume::set(std::uint16_t bits) {
    bits_ = bits;
    if (!(bits & 0x8000)) {
        level_ = static_cast<std::int16_t>(bits << 1);
    }
    ramp_.restart();
}

void SweepVolume::tick() {
    if (!(bits_ & 0x8000) || !ramp_.due()) {
        return;
    }
    const RampRate rate{.exponential = (bits_ & 0x4000) != 0,
                        .decrease = (bits_ & 0x2000) != 0,
                        .rate = static_cast<std::uint8_t>(bits_ & 0x7F)};
    // The cap keeps the magnitude of -32768 within int16.
    const auto magnitude = static_cast<std::int16_t>(std::min(std::abs(std::int32_t{level_}), 0x7FFF));
    const std::int16_t moved = ramp_.step(magnitude, rate);
    level_ = (bits_ & 0x1000) ? static_cast<std::int16_t>(-moved) : moved;
}

}  // namespace kit::spu
