#pragma once

#include <cstdint>

#include "kit/spu/Ramp.h"

namespace kit::spu {

// A volume register: bit 15 clear gives a fixed volume (bits 14-0, signed,
// times two); bit 15 set sweeps it: bit 14 exponential, bit 13 falling,
// bit 12 negative phase (the level is applied inverted), bits 6-0 the rate.
// A sweep starts from the volume in force and moves its magnitude.
class SweepVolume {
public:
    void set(std::uint16_t bits);
    void tick();
    std::int16_t level() const { return level_; }
    std::uint16_t bits() const { return bits_; }
    bool valid() const { return ramp_.valid(); }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(bits_);
        archive.field(level_);
        archive.field(ramp_);
    }

private:
    std::uint16_t bits_ = 0;
    std::int16_t level_ = 0;
    Ramp ramp_;
};

}  // namespace kit::spu
