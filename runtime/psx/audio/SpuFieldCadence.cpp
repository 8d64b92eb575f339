/*
 * Turns a display field rate, given as numerator over denominator fields per second, into whole
 * CPU clocks and output frames per field, carrying each division's remainder into the next call.
 */
#include "psx/audio/SpuFieldCadence.h"

namespace psx::audio {

SpuFieldAdvance SpuFieldCadence::next(psx::frame::DisplayFieldRate rate) {
    if (rate != rate_) {
        rate_ = rate;
        clockRemainder_ = 0;
        sampleRemainder_ = 0;
    }
    SpuFieldAdvance plan;
    // A zero numerator gives an empty plan and leaves the remainders untouched.
    if (rate.numerator == 0) {
        return plan;
    }
    // At 60/1, 33,868,800 / 60 gives 564,480 clocks and 44,100 / 60 gives 735 frames, both with
    // remainder 0.
    clockRemainder_ += kCpuClockHz * rate.denominator;
    plan.clocks = static_cast<std::int32_t>(clockRemainder_ / rate.numerator);
    clockRemainder_ %= rate.numerator;
    sampleRemainder_ += std::uint64_t{kSampleRateHz} * rate.denominator;
    plan.samples = static_cast<std::int32_t>(sampleRemainder_ / rate.numerator);
    sampleRemainder_ %= rate.numerator;
    return plan;
}

}  // namespace psx::audio
