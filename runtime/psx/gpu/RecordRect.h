#pragma once

#include <cstdint>

namespace psx::gpu {

// A half-open rectangle: columns x0 to x1 - 1, rows y0 to y1 - 1. Native
// pixels, plane pixels of a scaled target or texels, as its user says.
struct RecordRect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    std::int32_t width() const { return x1 - x0; }
    std::int32_t height() const { return y1 - y0; }

    friend bool operator==(const RecordRect&, const RecordRect&) = default;
};

}  // namespace psx::gpu
