/*
 * Clocks the noise register once per timer underflow: each call drains step+4, and an underflow
 * reloads the period at this shift, twice if one reload still leaves the timer negative.
 */
#include "kit/spu/NoiseGenerator.h"

namespace kit::spu {

void NoiseGenerator::tick(unsigned shift, unsigned step) {
    timer_ -= static_cast<std::int32_t>(step + 4);
    if (timer_ >= 0) {
        return;
    }
    const unsigned parity = ((level_ >> 15) ^ (level_ >> 12) ^ (level_ >> 11) ^ (level_ >> 10) ^ 1) & 1;
    level_ = static_cast<std::uint16_t>((level_ << 1) | parity);
    const std::int32_t period = kLongestPeriod >> shift;
    timer_ += period;
    if (timer_ < 0) {
        timer_ += period;
    }
}

}  // namespace kit::spu
