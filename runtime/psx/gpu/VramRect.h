#pragma once

#include <cstdint>

namespace psx::gpu {

// A VRAM rectangle given by its origin and size, in native pixels.
struct VramRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const VramRect&, const VramRect&) = default;
};

}  // namespace psx::gpu
