#pragma once

#include <cstdint>

namespace psx::gpu {

// A rectangle of VRAM pixels.
struct VramRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

}  // namespace psx::gpu
