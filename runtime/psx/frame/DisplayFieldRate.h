#pragma once

#include <cstdint>

namespace psx::frame {

// A display field rate as an exact fraction of Hz. Every clock conversion takes
// the rate in whole millihertz, truncated, so NTSC is 59,817 and PAL 49,746.
struct DisplayFieldRate {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;

    constexpr unsigned milliHz() const {
        return denominator == 0 ? 0u : static_cast<unsigned>(std::uint64_t{numerator} * 1000u / denominator);
    }
    constexpr bool pal() const;
    constexpr unsigned linesPerField() const { return pal() ? 314u : 263u; }

    friend constexpr bool operator==(const DisplayFieldRate&, const DisplayFieldRate&) = default;
};

inline constexpr DisplayFieldRate kNtscFieldRate{53'693'175, 897'619};
inline constexpr DisplayFieldRate kPalFieldRate{53'203'425, 1'069'484};

constexpr bool DisplayFieldRate::pal() const { return *this == kPalFieldRate; }

}  // namespace psx::frame
