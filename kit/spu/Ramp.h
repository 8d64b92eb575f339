#pragma once

#include <cstdint>

namespace kit::spu {

// How an envelope or a volume sweep moves: a 7-bit rate (shift in bits 6-2,
// step in bits 1-0), a direction and a linear or exponential curve.
struct RampRate {
    bool exponential = false;
    bool decrease = false;
    std::uint8_t rate = 0;

    std::uint8_t shift() const { return rate >> 2; }
    // Rising steps are +7..+4, falling ones -8..-5.
    std::int32_t step() const { return decrease ? -8 + (rate & 3) : 7 - (rate & 3); }
};

// The console's envelope engine, shared by the ADSR and the volume sweeps:
// every 2^(shift-11) frames the level moves by step << (11-shift); an
// exponential rise waits four times longer above 0x6000, and an exponential
// fall moves by a share of the level. Levels stay within 0..0x7FFF.
class Ramp {
public:
    // Counts one frame of the wait; true when the level moves this frame.
    bool due() { return --countdown_ <= 0; }
    // Moves the level one step and starts the wait for the next.
    std::int16_t step(std::int16_t level, RampRate rate);
    // A new phase steps on its first frame.
    void restart() { countdown_ = 0; }

    // The slowest rate (shift 31) waits 2^20 frames between steps, and an
    // exponential rise above 0x6000 four times that.
    static constexpr std::int32_t kLongestWait = 4 << (31 - 11);
    // Whether a loaded wait is one the engine can have set.
    bool valid() const { return countdown_ >= 0 && countdown_ <= kLongestWait; }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(countdown_);
    }

private:
    std::int32_t countdown_ = 0;
};

}  // namespace kit::spu
