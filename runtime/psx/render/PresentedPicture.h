#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include "psx/present/PixelSize.h"

namespace psx::render {

// A machine's last built present image: the texture, its size and where
// the picture lies inside it. All zero before the first build.
struct PresentedPicture {
    SDL_GPUTexture* texture = nullptr;
    psx::present::PixelSize size;
    SDL_Rect viewport{};

    bool shows() const { return texture != nullptr && size.width > 0 && size.height > 0; }
};

}  // namespace psx::render
