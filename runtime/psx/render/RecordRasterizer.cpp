#include "psx/render/RecordRasterizer.h"

#include "psx/render/RenderDevice.h"

namespace psx::render {

RecordRasterizer::RecordRasterizer(RenderDevice& device) : device_(&device) { canvases_.reserve(kMaxCanvases); }

RecordRasterizer::~RecordRasterizer() { releaseImage(); }

void RecordRasterizer::ensureImage(int scale) {
    if (scale == scale_ && hasImage()) {
        return;
    }
    releaseImage();
    scale_ = scale;
    main_ = makePlane(psx::gpu::RecordCanvas{.area = {0, 0, kVramWidth, kVramHeight}}, scale);
    continuing_ = false;
    lastApplyPending_ = false;
}

void RecordRasterizer::releaseImage() {
    releasePlane(main_);
    canvases_.clear();
    presented_ = {};
    shown_ = {};
    readBack_.reset();
}

RecordRasterizer::Plane RecordRasterizer::makePlane(const psx::gpu::RecordCanvas& shape, int scale) {
    return Plane{.width = shape.area.width() + 2 * shape.margin,
                 .height = shape.area.height(),
                 .scale = scale,
                 .originX = shape.area.x0 - shape.margin,
                 .originY = shape.area.y0};
}

void RecordRasterizer::releasePlane(Plane& plane) { plane = {}; }

RecordRasterizer::Plane& RecordRasterizer::plane(std::size_t index) {
    return index == 0 ? main_ : canvases_[index - 1].plane;
}

void RecordRasterizer::useOutline(const psx::present::OutlineAtlas* /*atlas*/,
                                  const std::array<std::uint16_t, 4>& faces) {
    faces_ = faces;
}

psx::gpu::RecordCanvas RecordRasterizer::viewShape(const RecordView& view) const {
    return psx::gpu::RecordCanvas{.area = view.area, .margin = view.margin};
}

RecordRasterizer::Canvas* RecordRasterizer::canvasFor(const RecordView& /*view*/) { return nullptr; }

void RecordRasterizer::copyTexture(SDL_GPUCommandBuffer* /*commands*/, const TextureCopy& /*copy*/) {}

void RecordRasterizer::execute(SDL_GPUCommandBuffer* /*commands*/, const psx::gpu::RecordRasterPlan& /*plan*/,
                               bool /*intoB*/) {}

void RecordRasterizer::drawQuads(SDL_GPURenderPass* /*pass*/, const psx::gpu::RecordRasterPlan& /*plan*/,
                                 std::span<const psx::gpu::RecordQuad> /*quads*/, std::uint32_t /*first*/,
                                 bool /*depth*/) {}

void RecordRasterizer::capture(SDL_GPUCommandBuffer* /*commands*/, const psx::gpu::RecordCapture& /*capture*/) {}

void RecordRasterizer::ensureBuffer(Buffer& /*buffer*/, std::uint32_t /*bytes*/) {}

void RecordRasterizer::ensureTransfer(SDL_GPUTransferBuffer*& /*transfer*/, std::uint32_t& /*capacity*/,
                                      SDL_GPUTransferBufferUsage /*usage*/, std::uint32_t /*bytes*/) {}

MappedTransfer RecordRasterizer::download(const RecordPicture& /*picture*/) { return {}; }

}  // namespace psx::render
