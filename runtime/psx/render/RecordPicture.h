#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "psx/gpu/RecordRect.h"

namespace psx::render {

// A picture the record rasterizer hands on: a rectangle of one of its
// textures, in that texture's native pixels, and the part of it to show.
struct RecordPicture {
    SDL_GPUTexture* texture = nullptr;
    psx::gpu::RecordRect rect{};
    psx::gpu::RecordRect window{};
    std::int32_t scale = 1;  // texels per native pixel

    bool empty() const { return texture == nullptr || rect.empty(); }
};

}  // namespace psx::render
