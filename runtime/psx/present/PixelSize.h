#pragma once

#include <cstdint>

namespace psx::present {

// A picture's or a window's size in pixels.
struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend constexpr bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace psx::present
