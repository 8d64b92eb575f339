// The record rasterizer's canvas management and image sequencing: which
// planes exist for a view, how each record reaches the carried image, and
// which picture is handed on afterwards.
#include <algorithm>
#include <iterator>
#include <utility>

#include "kit/gpu/hardware.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/RecordGeometry.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderDevice.h"

namespace psx::render {

using psx::gpu::RecordCanvas;
using psx::gpu::RecordRect;
using psx::present::FrameRecord;
using psx::present::HorizontalMargins;
using psx::present::RecordWindows;

namespace {

// How far a window reaches into a canvas margin: never past the margin, never
// back into the picture.
std::int32_t intoMargin(std::int32_t extent, std::int32_t margin) { return std::clamp(extent, 0, margin); }

// All of VRAM in VRAM coordinates; the main plane's copies and index 0 of copiedRect always move
// the whole of it.
const RecordRect kVramRect{0, 0, kit::gpu::kVramWidth, kit::gpu::kVramHeight};

}  // namespace

// --- Canvas management ---

void RecordRasterizer::showCanvas(SDL_GPUCommandBuffer* commands, const RecordView& view,
                                  const RecordWindows& windows) {
    // Canvases that cannot serve this view go first: a cropped view keeps only crop canvases with
    // the same scales and area width, any other view keeps what canvasSurvives accepts for its
    // width and margin.
    const RecordCanvas shape = viewShape(view);
    const auto serves = [&](const Canvas& canvas) {
        if (view.cropped()) {
            return canvas.shape.isCrop() && canvas.shape.cropScale == shape.cropScale &&
                   canvas.shape.uiScale == shape.uiScale && canvas.shape.area.width() == shape.area.width();
        }
        return psx::gpu::canvasSurvives(canvas.shape, view.area.width(), view.margin);
    };
    // Counting down means releasing an index never shifts one still to be checked.
    for (std::size_t index = canvases_.size(); index-- > 0;) {
        if (!serves(canvases_[index])) {
            releaseCanvas(index);
        }
    }

    // No canvas is made for a view that needs none, has an empty area or a zero-height shape; the
    // pruning above has happened regardless.
    const bool wanted = view.needsCanvas() && !view.area.empty() && shape.area.height() > 0;
    if (!wanted) {
        return;
    }
    Canvas* canvas = canvasFor(view);
    if (canvas == nullptr) {
        canvas = &addCanvas(commands, shape, windows);
    }
    // A reused or new canvas has its lastUse bumped; addCanvas evicts the smallest stamp when
    // full.
    canvas->lastUse = ++useStamp_;
}

RecordRasterizer::Canvas& RecordRasterizer::addCanvas(SDL_GPUCommandBuffer* commands, const RecordCanvas& shape,
                                                      const RecordWindows& windows) {
    // At kMaxCanvases the least recently used canvas is released first, so the vector never grows
    // past the limit.
    if (canvases_.size() == kMaxCanvases) {
        const auto oldest = std::min_element(canvases_.begin(), canvases_.end(),
                                             [](const Canvas& a, const Canvas& b) { return a.lastUse < b.lastUse; });
        releaseCanvas(static_cast<std::size_t>(std::distance(canvases_.begin(), oldest)));
    }

    Canvas canvas{.shape = shape};
    // A crop canvas keeps its own scale; a plain canvas uses the rasterizer's scale and starts
    // with the record's margins, each clamped into 0..margin.
    int planeScale = shape.cropScale;
    if (!shape.isCrop()) {
        canvas.shape.leftMargin = intoMargin(windows.beyond.left, shape.margin);
        canvas.shape.rightMargin = intoMargin(windows.beyond.right, shape.margin);
        canvas.firstMargins = windows.margins;
        planeScale = scale_;
    }
    canvas.plane = makePlane(canvas.shape, planeScale);
    canvases_.push_back(canvas);

    // Seeding works on the element stored in canvases_, taken after push_back, not on the local
    // copy.
    Canvas& added = canvases_.back();
    if (added.shape.isCrop()) {
        // A crop canvas is drawn by a crop-seed plan over every canvas shape, the new one
        // included; a plain canvas is copied from the main planes after a full clear.
        seedCrop(commands, added);
    } else {
        seedCanvas(commands, added, true);
    }
    return added;
}

// An empty render pass with a clear load op is how a texture is cleared; it counts as one pass in
// the work totals.
void RecordRasterizer::clearTexture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture) {
    SDL_GPUColorTargetInfo target{};
    target.texture = texture;
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &target, 1, nullptr));
    ++work_.passes;
}

// Copies the area of the main drawn and base planes into the canvas at x = margin, then refreshes
// readCopy from drawn. With clear, both planes are blanked first and all of readCopy is refreshed;
// without it, margins keep what they held and only columns margin..margin+width are refreshed.
void RecordRasterizer::seedCanvas(SDL_GPUCommandBuffer* commands, Canvas& canvas, bool clear) {
    Plane& plane = canvas.plane;
    const RecordRect& area = canvas.shape.area;
    const std::int32_t margin = canvas.shape.margin;
    if (clear) {
        clearTexture(commands, plane.drawn);
    }
    copyTexture(commands, {main_.drawn, area, plane.drawn, margin, 0, scale_});
    if (clear) {
        clearTexture(commands, plane.base);
    }
    copyTexture(commands, {main_.base, area, plane.base, margin, 0, scale_});
    const RecordRect refreshed = clear ? RecordRect{0, 0, plane.width, plane.height}
                                       : RecordRect{margin, 0, margin + area.width(), plane.height};
    copyTexture(commands, {plane.drawn, refreshed, plane.readCopy, refreshed.x0, refreshed.y0, scale_});
}

// shapes_ is reused as scratch. After the plan seeds the canvases, the new canvas's drawn plane is
// copied whole into its base so both start alike.
void RecordRasterizer::seedCrop(SDL_GPUCommandBuffer* commands, Canvas& canvas) {
    shapes_.clear();
    for (const Canvas& each : canvases_) {
        shapes_.push_back(each.shape);
    }
    execute(commands, planner_.planCropSeed(scale_, shapes_), false);
    const Plane& plane = canvas.plane;
    copyTexture(commands, {plane.drawn, {0, 0, plane.width, plane.height}, plane.base, 0, 0, plane.scale});
}

// Each shape carries the given margins clamped into its own margin; the span points into shapes_
// and holds only until shapes_ is refilled.
std::span<const RecordCanvas> RecordRasterizer::canvasShapes(const HorizontalMargins& margins) {
    shapes_.clear();
    for (const Canvas& canvas : canvases_) {
        RecordCanvas shape = canvas.shape;
        shape.leftMargin = intoMargin(margins.left, shape.margin);
        shape.rightMargin = intoMargin(margins.right, shape.margin);
        shapes_.push_back(shape);
    }
    return shapes_;
}

// plan.quads holds the main plane at 0 and canvas i at i + 1; only canvases the plan drew on take
// the record's windows, the rest keep the margins they had.
void RecordRasterizer::adoptWindows(const psx::gpu::RecordRasterPlan& plan, const RecordWindows& windows) {
    for (std::size_t index = 0; index < canvases_.size(); ++index) {
        Canvas& canvas = canvases_[index];
        if (plan.quads[index + 1].empty()) {
            continue;
        }
        canvas.shape.leftMargin = intoMargin(windows.beyond.left, canvas.shape.margin);
        canvas.shape.rightMargin = intoMargin(windows.beyond.right, canvas.shape.margin);
        canvas.firstMargins = windows.margins;
    }
}

// For canvas index - 1 the rect spans from the wider of the asked and stored left margins to the
// wider of the right ones. Example: margin 32, width 320, stored left 8, asked left 16, both
// rights 0: x runs 16..352.
RecordRect RecordRasterizer::copiedRect(std::size_t index, const HorizontalMargins& margins) const {
    if (index == 0) {
        return kVramRect;
    }
    const Canvas& canvas = canvases_[index - 1];
    const std::int32_t margin = canvas.shape.margin;
    const std::int32_t width = canvas.shape.area.width();
    return {std::min(margin - intoMargin(margins.left, margin), margin - canvas.shape.leftMargin), 0,
            std::max(margin + width + intoMargin(margins.right, margin), margin + width + canvas.shape.rightMargin),
            canvas.plane.height};
}

// --- Sequencing ---

bool RecordRasterizer::show(SDL_GPUCommandBuffer* commands, const FrameRecord& record, const FrameRecord* between,
                            bool advanceToo, bool unsealed, std::span<const std::uint16_t> vram, int scale,
                            const RecordView& view, const psx::present::DepthTest* depthTest) {
    // Work totals are per show, so they restart at zero.
    work_ = {};
    depthTest_ = depthTest;
    // A loaded state is redrawn from VRAM and its kept records before anything is shown.
    if (restorePending_) {
        ensureImage(std::max(scale, 1));
        redrawRestored(commands, vram, view);
    }
    // An in-between appears only if drawInBetween accepts it; with advanceToo the record is then
    // carried underneath. Otherwise the record itself is shown and false says no in-between
    // appeared.
    if (between != nullptr && drawInBetween(commands, *between, scale, view)) {
        if (advanceToo) {
            advance(commands, record, unsealed, vram);
        }
        return true;
    }
    update(commands, record, unsealed, vram, scale, view);
    return false;
}

// The canvas must exist before advance seeds or applies into it, and present must choose the
// picture before selectField rewrites undrawn rows.
void RecordRasterizer::update(SDL_GPUCommandBuffer* commands, const FrameRecord& record, bool unsealed,
                              std::span<const std::uint16_t> vram, int scale, const RecordView& view) {
    ensureImage(std::max(scale, 1));
    showCanvas(commands, view, record.windows);
    advance(commands, record, unsealed, vram);
    present(view, false, nullptr);
    selectField(commands, record);
}

void RecordRasterizer::advance(SDL_GPUCommandBuffer* commands, const FrameRecord& record, bool unsealed,
                               std::span<const std::uint16_t> vram) {
    // While continuing, a repeat of the last record is skipped and the next complete record is
    // applied on the carried image; a gap, an incomplete record or not continuing falls through to
    // a resync. Example: lastAdvanced_ 41 applies complete record 42; record 44 resyncs.
    if (continuing_) {
        if (record.number == lastAdvanced_) {
            return;
        }
        if (record.complete && record.number == lastAdvanced_ + 1) {
            lastAdvanced_ = record.number;
            ++appliedCount_;
            // An empty complete record still advances the count without drawing.
            if (!record.entries.empty()) {
                apply(commands, record);
            }
            return;
        }
    }

    // A crop canvas cannot be seeded from the main plane by a copy (its
    // planes have scales of their own), so then every canvas is drawn from
    // the VRAM picture directly.
    const bool cropFirst = !canvases_.empty() && canvases_.front().shape.isCrop();
    const std::span<const RecordCanvas> seeded =
        cropFirst ? canvasShapes(HorizontalMargins{}) : std::span<const RecordCanvas>{};
    // The upload redraws the main plane and, when seeded is nonempty, every canvas; readBack_ is
    // reset so the next apply carries none over.
    execute(commands, planner_.planVramUpload(vram, scale_, seeded), false);
    readBack_.reset();
    // With a crop first, every canvas was drawn by the plan and only its base is copied from
    // drawn; otherwise plain canvases are reseeded from the main planes without clearing.
    for (Canvas& canvas : canvases_) {
        if (cropFirst) {
            const Plane& plane = canvas.plane;
            copyTexture(commands, {plane.drawn, {0, 0, plane.width, plane.height}, plane.base, 0, 0, plane.scale});
        } else {
            seedCanvas(commands, canvas, false);
        }
    }
    // After a resync no apply is pending, so drawInBetween cannot take its replace path until the
    // next apply.
    lastAdvanced_ = record.number;
    lastApplyPending_ = false;
    // VRAM that already holds unsealed drawing of the next frame is ahead of
    // the record: the next record cannot be applied on top of it.
    continuing_ = !unsealed;
    ++resyncCount_;
}

// Copies one plane member into another: across all of VRAM on the main plane, and over copiedRect
// on each canvas so both the asked and the held margins carry over.
void RecordRasterizer::copyContent(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* Plane::*from,
                                   SDL_GPUTexture* Plane::*to, const HorizontalMargins& margins) {
    copyTexture(commands, {main_.*from, kVramRect, main_.*to, 0, 0, scale_});
    for (std::size_t index = 0; index < canvases_.size(); ++index) {
        const Plane& plane = canvases_[index].plane;
        const RecordRect rect = copiedRect(index + 1, margins);
        copyTexture(commands, {plane.*from, rect, plane.*to, rect.x0, rect.y0, plane.scale});
    }
}

// drawn is saved into base first, so base keeps the picture before this record, which
// drawInBetween needs to replace it. The plan uses the record's second margins and the previous
// read-back; its own read-back is kept for the next apply.
void RecordRasterizer::apply(SDL_GPUCommandBuffer* commands, const FrameRecord& record) {
    const HorizontalMargins& second = record.windows.beyond;
    copyContent(commands, &Plane::drawn, &Plane::base, second);
    const psx::gpu::RecordRasterPlan& plan =
        planner_.plan(record, scale_, canvasShapes(second), readBack_, true, depthTest_);
    execute(commands, plan, false);
    adoptWindows(plan, record.windows);
    readBack_ = plan.readBack;
    // lastApplied_ with lastApplyPending_ lets an in-between of the same number draw over base
    // instead of drawn.
    lastApplied_ = record.number;
    lastApplyPending_ = true;
}

bool RecordRasterizer::drawInBetween(SDL_GPUCommandBuffer* commands, const FrameRecord& between, int scale,
                                     const RecordView& view) {
    // An in-between needs a carried image at the current scale, a continuing sequence and a
    // complete record.
    if (!hasImage() || std::max(scale, 1) != scale_ || !continuing_ || !between.complete) {
        return false;
    }
    const Canvas* viewCanvas = canvasFor(view);
    if (view.needsCanvas() && viewCanvas == nullptr) {
        return false;
    }
    // An in-between record follows the carried picture, or replaces the
    // record just applied on top of the picture before it.
    const bool afterCarried = between.number == lastAdvanced_ + 1;
    // Example: after applying 42, lastAdvanced_ and lastApplied_ are both 42; in-between 43
    // follows the carried picture, in-between 42 replaces record 42's drawing, any other is
    // refused.
    const bool replacesApplied = lastApplyPending_ && between.number == lastApplied_;
    if (!afterCarried && !replacesApplied) {
        return false;
    }

    const HorizontalMargins& second = between.windows.beyond;
    // The between plane starts from drawn after the carried picture, or from base when replacing;
    // then readCopy is also reset to base first.
    SDL_GPUTexture* Plane::*base = afterCarried ? &Plane::drawn : &Plane::base;
    copyContent(commands, base, &Plane::between, second);
    if (!afterCarried) {
        copyContent(commands, &Plane::base, &Plane::readCopy, second);
    }
    const psx::gpu::RecordRasterPlan& plan =
        planner_.plan(between, scale_, canvasShapes(second), readBack_, false, depthTest_);
    execute(commands, plan, true);
    // readCopy is copied back from drawn afterwards, so the next apply starts from the carried
    // picture.
    copyContent(commands, &Plane::drawn, &Plane::readCopy, second);

    // The in-between's windows are used only when its plan drew on the view's canvas; otherwise
    // present uses the margins the canvas holds.
    const bool drewOnView =
        viewCanvas != nullptr && !plan.quads[static_cast<std::size_t>(viewCanvas - canvases_.data()) + 1].empty();
    present(view, true, drewOnView ? &between.windows : nullptr);
    selectField(commands, between);
    return true;
}

// No canvas gives the main plane's view area; a crop canvas gives its whole plane at its scale; a
// plain canvas gives its columns widened by the first margins, its window by the second. Example:
// margin 32, width 320, first margins 8 and 0: rect x 24..352. fromB picks the between plane.
void RecordRasterizer::present(const RecordView& view, bool fromB, const RecordWindows* windows) {
    const Canvas* canvas = canvasFor(view);
    if (canvas == nullptr) {
        presented_ = RecordPicture{
            .texture = fromB ? main_.between : main_.drawn, .rect = view.area, .window = view.area, .scale = scale_};
        presentedTopLine_ = view.area.y0;
    } else if (canvas->shape.isCrop()) {
        const Plane& plane = canvas->plane;
        const RecordRect whole{0, 0, plane.width, plane.height};
        presented_ = RecordPicture{
            .texture = fromB ? plane.between : plane.drawn, .rect = whole, .window = whole, .scale = plane.scale};
        presentedTopLine_ = plane.originY;
    } else {
        const Plane& plane = canvas->plane;
        const std::int32_t m = canvas->shape.margin;
        const std::int32_t w = canvas->shape.area.width();
        const std::int32_t h = canvas->shape.area.height();
        const HorizontalMargins first = windows != nullptr ? windows->margins : canvas->firstMargins;
        const HorizontalMargins second = windows != nullptr
                                             ? windows->beyond
                                             : HorizontalMargins{canvas->shape.leftMargin, canvas->shape.rightMargin};
        presented_ =
            RecordPicture{.texture = fromB ? plane.between : plane.drawn,
                          .rect = {m - intoMargin(first.left, m), 0, m + w + intoMargin(first.right, m), h},
                          .window = {m - intoMargin(second.left, m), 0, m + w + intoMargin(second.right, m), h},
                          .scale = scale_};
        presentedTopLine_ = plane.originY;
    }
    // shown_ keeps this choice; selectField may replace presented_ but reads from shown_.
    shown_ = presented_;
}

void RecordRasterizer::selectField(SDL_GPUCommandBuffer* commands, const FrameRecord& record) {
    const std::optional<std::uint32_t> parity = record.undrawnRowParity();
    // Nothing is done without an undrawn row parity, with nothing shown, or when the shown picture
    // is at another scale.
    if (!parity || shown_.empty() || shown_.scale != scale_) {
        return;
    }
    const std::int32_t width = shown_.rect.width();
    const std::int32_t height = shown_.rect.height();
    const psx::present::PixelSize size{width * scale_, height * scale_};
    // The field texture is remade only when the size changes.
    if (fieldTexture_ == nullptr || fieldSize_ != size) {
        device_->release(fieldTexture_);
        fieldTexture_ = device_->makeTexture(size, kHalfwordFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        fieldSize_ = size;
    }
    // The whole shown picture is copied first; only undrawn rows are then overwritten.
    copyTexture(commands, {shown_.texture, shown_.rect, fieldTexture_, 0, 0, scale_});

    // Each undrawn line takes its partner of the same frame: the line below
    // an even line, the line above an odd one.
    const auto s = static_cast<Uint32>(scale_);
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint32_t line = static_cast<std::uint32_t>(row + presentedTopLine_);
        if ((line & 1) != *parity) {
            continue;
        }
        const std::int32_t partner = (line & 1) == 0 ? row + 1 : row - 1;
        if (partner < 0 || partner >= height) {
            continue;
        }
        SDL_GPUTextureLocation from{};
        from.texture = shown_.texture;
        from.x = static_cast<Uint32>(shown_.rect.x0) * s;
        from.y = static_cast<Uint32>(shown_.rect.y0 + partner) * s;
        SDL_GPUTextureLocation to{};
        to.texture = fieldTexture_;
        to.y = static_cast<Uint32>(row) * s;
        // One copy moves a source row width*scale pixels wide and scale lines high.
        SDL_CopyGPUTextureToTexture(pass, &from, &to, static_cast<Uint32>(width) * s, s, 1, false);
        ++work_.copies;
        work_.copyPixels += std::uint64_t{static_cast<Uint32>(width) * s} * s;
    }
    SDL_EndGPUCopyPass(pass);

    // The window is shifted into the field texture's coordinates, which start at the shown rect's
    // left edge.
    presented_ = RecordPicture{.texture = fieldTexture_,
                               .rect = {0, 0, width, height},
                               .window = {shown_.window.x0 - shown_.rect.x0, shown_.window.y0,
                                          shown_.window.x1 - shown_.rect.x0, shown_.window.y1},
                               .scale = scale_};
}

// Takes the kept windows and records once: VRAM goes to the main plane, plain canvases are remade
// for kept windows on an uncropped view with a margin, and the records are replayed only if all
// are complete.
void RecordRasterizer::redrawRestored(SDL_GPUCommandBuffer* commands, std::span<const std::uint16_t> vram,
                                      const RecordView& view) {
    restorePending_ = false;
    const std::vector<CanvasWindows> windows = std::exchange(keptWindows_, {});
    const std::vector<FrameRecord> records = std::exchange(keptRecords_, {});

    execute(commands, planner_.planVramUpload(vram, scale_, {}), false);
    readBack_.reset();
    ++resyncCount_;

    if (view.margin > 0 && !view.cropped()) {
        for (const CanvasWindows& kept : windows) {
            const RecordCanvas shape{.area = kept.area, .margin = view.margin};
            const bool exists = std::any_of(canvases_.begin(), canvases_.end(), [&](const Canvas& canvas) {
                return !canvas.shape.isCrop() && canvas.shape.area == shape.area && canvas.shape.margin == shape.margin;
            });
            if (!exists && psx::gpu::canvasSurvives(shape, view.area.width(), view.margin)) {
                const RecordWindows made{.margins = kept.first, .beyond = {kept.leftMargin, kept.rightMargin}};
                addCanvas(commands, shape, made).lastUse = ++useStamp_;
            }
        }
    }

    const bool allComplete =
        std::all_of(records.begin(), records.end(), [](const FrameRecord& r) { return r.complete; });
    // With no records or an incomplete one, continuing_ stays false and the next advance resyncs.
    continuing_ = !records.empty() && allComplete;
    if (continuing_) {
        // The view's canvas takes the last record's windows before the records apply in order;
        // lastAdvanced_ then names the last, so the next record continues from it.
        showCanvas(commands, view, records.back().windows);
        for (const FrameRecord& record : records) {
            if (!record.entries.empty()) {
                apply(commands, record);
            }
        }
        lastAdvanced_ = records.back().number;
    }
}

void RecordRasterizer::restore(std::vector<CanvasWindows> windows, std::vector<FrameRecord> records) {
    // A picture on a canvas would name released textures until the next
    // show; a capture taken before it then finds no picture instead.
    const auto onCanvas = [&](const Canvas& canvas) {
        return shown_.texture == canvas.plane.drawn || shown_.texture == canvas.plane.between;
    };
    if (std::any_of(canvases_.begin(), canvases_.end(), onCanvas)) {
        presented_ = {};
        shown_ = {};
    }
    while (!canvases_.empty()) {
        releaseCanvas(canvases_.size() - 1);
    }
    // Only queues the redraw for the next show; until then no continuing record or in-between is
    // accepted.
    continuing_ = false;
    lastApplyPending_ = false;
    readBack_.reset();
    keptWindows_ = std::move(windows);
    keptRecords_ = std::move(records);
    restorePending_ = true;
}

std::vector<CanvasWindows> RecordRasterizer::canvasWindows() const {
    // Until the next show redraws them, the canvases of a loaded state exist
    // only as the windows it kept; a save taken meanwhile must not lose them.
    if (restorePending_) {
        return keptWindows_;
    }
    // Only plain canvases are listed; crop canvases are not kept.
    std::vector<CanvasWindows> windows;
    for (const Canvas& canvas : canvases_) {
        if (!canvas.shape.isCrop()) {
            windows.push_back({.area = canvas.shape.area,
                               .first = canvas.firstMargins,
                               .leftMargin = canvas.shape.leftMargin,
                               .rightMargin = canvas.shape.rightMargin});
        }
    }
    return windows;
}

}  // namespace psx::render
