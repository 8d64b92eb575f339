/*
 * Fits an image inside a target at the image's own aspect ratio and centres it, using 64-bit
 * cross-multiplication for the comparison.
 */
#include "psx/render/letterbox.h"

#include <cstdint>

namespace psx::render {

SDL_Rect letterbox(psx::present::PixelSize image, psx::present::PixelSize target) {
    // Products of two sizes reach 2^28 for the largest sinks.
    std::int64_t width = target.width;
    std::int64_t height = target.height;
    // For a 4x3 image in 1920x1080: 3*1920 = 5760 is not below 4*1080 = 4320, so width = 1080*4/3
    // = 1440 and x = (1920-1440)/2 = 240.
    if (std::int64_t{image.height} * target.width < std::int64_t{image.width} * target.height) {
        height = std::int64_t{image.height} * target.width / image.width;
    } else {
        width = std::int64_t{target.height} * image.width / image.height;
    }
    return {static_cast<int>((target.width - width) / 2), static_cast<int>((target.height - height) / 2),
            static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace psx::render
