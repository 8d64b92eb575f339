#pragma once

#include <cstdint>

namespace psx::gpu {

// The displayed picture's place in VRAM and its mode. Height, field height
// and top count frame lines: doubled in the interlaced 480-line mode.
struct DisplayArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;       // visible lines: vertical display end minus start, at least 0
    std::int32_t fieldHeight = 0;  // 288 PAL, 240 NTSC
    std::int32_t top = 0;          // first visible line within the field
    bool depth24 = false;
    bool pal = false;
    bool enabled = false;
};

}  // namespace psx::gpu
