#pragma once

#include <SDL3/SDL_gpu.h>

#include "psx/present/PixelSize.h"

namespace psx::input {
class GlyphSet;
}
namespace psx::present {
struct OutlineAtlas;
}
namespace psx::ui {
class RmlUiLibrary;
}

namespace psx::render {

// What a RenderState draws with beside the device and the Core: the overlay
// laid over each shown picture, the host's input events taken after each
// show, the title's word on the guest picture's width, and the outline font
// with the button glyphs the record path draws text with. The machine that
// owns the render state supplies it.
class RenderHost {
public:
    virtual ~RenderHost() = default;

    virtual void initOverlay(psx::ui::RmlUiLibrary& library, psx::present::PixelSize sink) = 0;
    virtual void drawOverlay(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width, int height) = 0;
    virtual void takeHostEvents() = 0;
    virtual bool guestPictureIsNativeWidth() const = 0;
    // Null until the outline worker has built its atlas.
    virtual const psx::present::OutlineAtlas* outlineAtlas() const = 0;
    virtual const psx::input::GlyphSet& buttonGlyphs() const = 0;
};

}  // namespace psx::render
