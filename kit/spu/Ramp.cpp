/*
 * Computes one envelope move. For example, shift 13 waits 4 frames with the raw step, and shift 9
 * waits 1 frame with the step shifted left by 2.
 */
#include "kit/spu/Ramp.h"

#include <algorithm>

namespace kit::spu {

std::int16_t Ramp::step(std::int16_t level, RampRate rate) {
    const int shift = rate.shift();
    std::int32_t wait = 1 << std::max(0, shift - 11);
    std::int32_t step = rate.step() << std::max(0, 11 - shift);
    if (rate.exponential && !rate.decrease && level > 0x6000) {
        wait *= 4;
    }
    if (rate.exponential && rate.decrease) {
        // An exponential fall moves by step x level / 32768, so it slows as the level drops.
        step = (step * level) >> 15;
    }
    countdown_ = wait;
    return static_cast<std::int16_t>(std::clamp(level + step, 0, 0x7FFF));
}

}  // namespace kit::spu
