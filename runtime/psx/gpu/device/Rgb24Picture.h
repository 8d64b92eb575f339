#pragma once

#include <cstdint>
#include <vector>

namespace psx::gpu {

// A copy of VRAM pixels as 8-bit RGB, rows top down.
struct Rgb24Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3: R, G, B
};

}  // namespace psx::gpu
