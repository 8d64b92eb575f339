#pragma once

#include <SDL3/SDL_gpu.h>

#include "psx/host/LogoImage.h"
#include "psx/host/PanelLayout.h"

namespace psx::render {
class RenderDevice;
}

namespace psx::host {

// A logo drawn over a picker panel: the image, and the GPU texture made of
// it on the device that first draws it. Owns the texture.
class PanelLogo {
public:
    explicit PanelLogo(LogoImage image) : image(std::move(image)) {}
    ~PanelLogo();
    PanelLogo(const PanelLogo&) = delete;
    PanelLogo& operator=(const PanelLogo&) = delete;

    LogoSize size() const { return {image.width, image.height}; }
    // None for an empty image or a device that is not up; a texture made on
    // another device is released and made again on this one.
    SDL_GPUTexture* texture(psx::render::RenderDevice& device) const;

    const LogoImage image;

private:
    void release() const;

    mutable psx::render::RenderDevice* device_ = nullptr;
    mutable SDL_GPUTexture* texture_ = nullptr;
};

}  // namespace psx::host
