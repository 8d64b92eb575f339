#pragma once

#include <cstdint>

namespace kit::spu {

// The noise source that voices with their noise bit play instead of their
// samples: a 16-bit shift register fed by a parity of bits 15, 12, 11 and
// 10, clocked at a rate set by a shift (0-15) and a step (0-3) of SPUCNT.
class NoiseGenerator {
public:
    void tick(unsigned shift, unsigned step);
    std::int16_t level() const { return static_cast<std::int16_t>(level_); }

    // The period at shift 0, the slowest; the timer always stays below it.
    static constexpr std::int32_t kLongestPeriod = 0x20000;
    // Whether a loaded timer is one the generator can have left.
    bool valid() const { return timer_ >= 0 && timer_ < kLongestPeriod; }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(timer_);
        archive.field(level_);
    }

private:
    std::int32_t timer_ = 0;
    std::uint16_t level_ = 0;
};

}  // namespace kit::spu
