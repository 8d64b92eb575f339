#pragma once

#include <cstdint>

#include "psx/frame/DisplayFieldRate.h"

namespace psx::audio {

// The plan for one display field: the emulated CPU clocks it spans and the
// output frames it yields.
struct SpuFieldAdvance {
    std::int32_t clocks = 0;
    std::int32_t samples = 0;
};

// Splits the CPU clock and the output rate into whole display fields exactly:
// the remainders carry from field to field, so the plans of successive fields
// sum to the exact clock and sample counts with no drift.
class SpuFieldCadence {
public:
    static constexpr std::uint32_t kSampleRateHz = 44'100;
    static constexpr std::uint64_t kCpuClockHz = 33'868'800;

    // The next field's plan at `rate`; a change of rate starts afresh.
    SpuFieldAdvance next(psx::frame::DisplayFieldRate rate);

private:
    psx::frame::DisplayFieldRate rate_{0, 0};
    std::uint64_t clockRemainder_ = 0;
    std::uint64_t sampleRemainder_ = 0;
};

}  // namespace psx::audio
