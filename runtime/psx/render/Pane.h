#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>

namespace psx::render {

// One picture of a pane set drawn into the present image: a parallelogram
// given in present-image pixels, tinted and cut along its seams.
struct Pane {
    SDL_GPUTexture* texture = nullptr;
    bool useWhite = false;  // draws the device's white texture instead
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::array<float, 4> seam{};  // left edge top and bottom, right edge top and bottom
    std::array<float, 4> tint{};  // rgb tint, a: how grey
};

static_assert(sizeof(Pane) == 64, "a pane is one 64-byte entry");

}  // namespace psx::render
