/*
 * Makes the logo's GPU texture on first use and caches it with the device that made it.
 */
#include "psx/host/PanelLogo.h"

#include "psx/render/RenderDevice.h"

namespace psx::host {

PanelLogo::~PanelLogo() { release(); }

void PanelLogo::release() const {
    if (device_ != nullptr) {
        device_->release(texture_);
    }
    device_ = nullptr;
}

SDL_GPUTexture* PanelLogo::texture(psx::render::RenderDevice& device) const {
    if (image.width <= 0 || image.height <= 0 || !device.isUp()) {
        return nullptr;
    }
    // The cached texture is reused only for the same device.
    if (device_ == &device && texture_ != nullptr) {
        return texture_;
    }
    // The old texture is released on its own device first.
    release();
    texture_ = device.makeFilledTexture({image.width, image.height}, image.pixels);
    device_ = &device;
    return texture_;
}

}  // namespace psx::host
