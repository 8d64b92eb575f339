#pragma once

#include <cstdint>

class Core;

namespace psx::render {

inline constexpr std::int32_t kMaxInternalScale = 8;

// The record renderer's scale and sizes as the overlay shows them.
struct VideoStatus {
    std::int32_t displayWidth = 0;  // native pixels; the wide width for a wide picture
    std::int32_t scale = 1;         // 1..kMaxInternalScale
    std::int32_t internalWidth = 0;
    std::int32_t internalHeight = 0;
    std::int32_t presentWidth = 0;
    std::int32_t presentHeight = 0;
    std::int32_t maxScale = kMaxInternalScale;
};

// The configured internal resolution, or with "ires" 0 the present image's
// height in 240-line steps, rounded; either clamped to 1..kMaxInternalScale.
std::int32_t internalScale(std::int32_t configured, std::int32_t presentHeight);

VideoStatus videoStatus(Core& core);

}  // namespace psx::render
