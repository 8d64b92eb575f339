// The record rasterizer's canvas management and image sequencing.
#include "psx/render/RecordRasterizer.h"

namespace psx::render {

void RecordRasterizer::showCanvas(SDL_GPUCommandBuffer* /*commands*/, const RecordView& /*view*/,
                                  const psx::present::RecordWindows& /*windows*/) {}

RecordRasterizer::Canvas& RecordRasterizer::addCanvas(SDL_GPUCommandBuffer* /*commands*/,
                                                      const psx::gpu::RecordCanvas& shape,
                                                      const psx::present::RecordWindows& windows) {
    canvases_.push_back(Canvas{.shape = shape, .firstMargins = windows.margins, .plane = makePlane(shape, scale_)});
    return canvases_.back();
}

void RecordRasterizer::seedCanvas(SDL_GPUCommandBuffer* /*commands*/, Canvas& /*canvas*/, bool /*clear*/) {}

void RecordRasterizer::seedCrop(SDL_GPUCommandBuffer* /*commands*/, Canvas& /*canvas*/) {}

std::span<const psx::gpu::RecordCanvas> RecordRasterizer::canvasShapes(
    const psx::present::HorizontalMargins& /*margins*/) {
    shapes_.clear();
    for (const Canvas& canvas : canvases_) {
        shapes_.push_back(canvas.shape);
    }
    return shapes_;
}

void RecordRasterizer::adoptWindows(const psx::gpu::RecordRasterPlan& /*plan*/,
                                    const psx::present::RecordWindows& /*windows*/) {}

psx::gpu::RecordRect RecordRasterizer::copiedRect(std::size_t /*index*/,
                                                  const psx::present::HorizontalMargins& /*margins*/) const {
    return {0, 0, kVramWidth, kVramHeight};
}

bool RecordRasterizer::show(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record,
                            const psx::present::FrameRecord* /*between*/, bool /*advanceToo*/, bool unsealed,
                            std::span<const std::uint16_t> vram, int scale, const RecordView& view,
                            const psx::present::DepthTest* depthTest) {
    depthTest_ = depthTest;
    update(commands, record, unsealed, vram, scale, view);
    return false;
}

void RecordRasterizer::update(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record, bool unsealed,
                              std::span<const std::uint16_t> vram, int scale, const RecordView& view) {
    ensureImage(scale < 1 ? 1 : scale);
    advance(commands, record, unsealed, vram);
    present(view, false, nullptr);
}

void RecordRasterizer::advance(SDL_GPUCommandBuffer* /*commands*/, const psx::present::FrameRecord& /*record*/,
                               bool /*unsealed*/, std::span<const std::uint16_t> /*vram*/) {}

void RecordRasterizer::apply(SDL_GPUCommandBuffer* /*commands*/, const psx::present::FrameRecord& /*record*/) {}

bool RecordRasterizer::drawInBetween(SDL_GPUCommandBuffer* /*commands*/, const psx::present::FrameRecord& /*between*/,
                                     int /*scale*/, const RecordView& /*view*/) {
    return false;
}

void RecordRasterizer::present(const RecordView& view, bool fromB, const psx::present::RecordWindows* /*windows*/) {
    presented_ = RecordPicture{
        .texture = fromB ? main_.between : main_.drawn, .rect = view.area, .window = view.area, .scale = scale_};
    shown_ = presented_;
    presentedTopLine_ = view.area.y0;
}

void RecordRasterizer::selectField(SDL_GPUCommandBuffer* /*commands*/, const psx::present::FrameRecord& /*record*/) {}

void RecordRasterizer::redrawRestored(SDL_GPUCommandBuffer* /*commands*/, std::span<const std::uint16_t> /*vram*/,
                                      const RecordView& /*view*/) {
    restorePending_ = false;
    keptWindows_.clear();
    keptRecords_.clear();
}

void RecordRasterizer::restore(std::vector<CanvasWindows> windows, std::vector<psx::present::FrameRecord> records) {
    keptWindows_ = std::move(windows);
    keptRecords_ = std::move(records);
    restorePending_ = true;
}

std::vector<CanvasWindows> RecordRasterizer::canvasWindows() const { return {}; }

}  // namespace psx::render
