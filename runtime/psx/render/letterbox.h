#pragma once

#include <SDL3/SDL_rect.h>

#include "psx/present/PixelSize.h"

namespace psx::render {

// Where a picture of size `image` lands in `target`: as large as fits at its
// own aspect, centred, halves rounded toward zero.
SDL_Rect letterbox(psx::present::PixelSize image, psx::present::PixelSize target);

}  // namespace psx::render
