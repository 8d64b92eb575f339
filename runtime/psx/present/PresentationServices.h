#pragma once

class GpuPerf;
class Mods;

namespace psx::frame {
class FramePresenter;
}
namespace psx::present {
struct GuestPresentationState;
class OwnerJournal;
}  // namespace psx::present
namespace psx::render {
class RenderState;
}

namespace psx::present {

// What the frame pipeline's stages read and feed beside the Core: the
// player's presentation choices, the projection plan of the current picture,
// the GPU meter, the owner journal and the presentation fence, and the
// render state pictures are built in. The machine that owns them lends them
// when it wires its members; a Core that runs alone has none.
struct PresentationServices {
    const Mods* mods = nullptr;
    GuestPresentationState* guestPresentation = nullptr;
    GpuPerf* gpuPerf = nullptr;
    OwnerJournal* ownerJournal = nullptr;
    const psx::frame::FramePresenter* framePresenter = nullptr;
    psx::render::RenderState* renderState = nullptr;

    bool attached() const { return mods != nullptr; }
};

}  // namespace psx::present
