#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/spu/Ramp.h"

namespace kit::spu {

enum class AdsrPhase : std::uint8_t {
    Attack,
    Decay,
    Sustain,
    Release
};

// A voice's envelope. The two 16-bit registers hold: attack (curve, 7-bit
// rate; always rising), decay (4-bit shift; exponential fall), sustain level
// ((n+1) x 0x800), sustain (curve, direction, 7-bit rate) and release
// (curve, 5-bit shift; falling). Attack ends at 0x7FFF, decay at the
// sustain level; sustain lasts until key-off; release runs down to 0.
class Adsr {
public:
    void setLow(std::uint16_t bits) { low_ = bits; }
    void setHigh(std::uint16_t bits) { high_ = bits; }

    void keyOn();
    void keyOff();
    // The end of a sample that does not repeat: released at level 0.
    void silence();

    std::int16_t level() const { return level_; }
    // A written level takes the engine's range, as its steps do: a negative
    // one would otherwise invert the voice until the next step.
    void setLevel(std::int16_t level) { level_ = std::max<std::int16_t>(level, 0); }
    AdsrPhase phase() const { return phase_; }

    void tick();

    bool valid() const { return phase_ <= AdsrPhase::Release && level_ >= 0 && ramp_.valid(); }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(low_);
        archive.field(high_);
        archive.field(phase_);
        archive.field(level_);
        archive.field(ramp_);
    }

private:
    void enter(AdsrPhase phase);
    RampRate rate() const;
    std::int32_t sustainLevel() const { return ((low_ & 0xF) + 1) * 0x800; }

    std::uint16_t low_ = 0;
    std::uint16_t high_ = 0;
    AdsrPhase phase_ = AdsrPhase::Release;
    std::int16_t level_ = 0;
    Ramp ramp_;
};

}  // namespace kit::spu
