// The record planner's VRAM transfers: fills, copies, uploads, read-backs
// and crop seeds, each drawn on every target its rectangle reaches.
#include <algorithm>

#include "psx/gpu/VramWrap.h"
#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"

namespace psx::gpu {

using namespace plan_math;

namespace {

// Can give an inverted rectangle when a and b do not meet, so every caller tests empty() before
// using the result.
RecordRect intersection(const RecordRect& a, const RecordRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

RecordRect scaled(const RecordRect& rect, std::int32_t scale) {
    return {rect.x0 * scale, rect.y0 * scale, rect.x1 * scale, rect.y1 * scale};
}

// Sub-pixel offsets only count above scale 1. At scale 4 an offset of 0.3 gives floor(1.2) = 1
// scaled pixel; at scale 1 it is always 0.
std::int32_t subPixel(std::int32_t scale, float offset) { return scale > 1 ? floorToInt(scale * offset) : 0; }

std::uint32_t maskBits(bool checkMask, bool setMask) {
    return (checkMask ? op_bits::kMaskCheck : 0) | (setMask ? op_bits::kMaskSet : 0);
}

}  // namespace

// Target 0 takes every rectangle whole. Each canvas with no UI scale becomes target i + 1 and
// takes only the part inside its area. Crop canvases (uiScale > 0) are left to
// emitCropTransferRects.
void RecordPlanner::Builder::emitTransferRects(const FixedList<RecordRect, 4>& list) {
    target(0);
    for (const RecordRect& rect : list) {
        emit(rect, 0u);
    }
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        if (canvases[i].uiScale > 0) {
            continue;
        }
        target(static_cast<int>(i + 1));
        for (const RecordRect& rect : list) {
            const RecordRect part = intersection(rect, canvases[i].area);
            if (!part.empty()) {
                emit(part, 0u);
            }
        }
    }
    // Leaves target 0 selected, so later emits and commits start from the base target.
    target(0);
}

// The counterpart for crop canvases. While a canvas is drawn, currentScale and cropUi are switched
// to its UI or crop settings, and each rectangle is clipped to uiArea or area to match.
void RecordPlanner::Builder::emitCropTransferRects(const FixedList<RecordRect, 4>& list, bool ui) {
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        const RecordCanvas& canvas = canvases[i];
        if (canvas.uiScale <= 0) {
            continue;
        }
        currentScale = ui ? canvas.uiScale : canvas.cropScale;
        cropUi = ui ? 1 : 0;
        target(static_cast<int>(i + 1));
        for (const RecordRect& rect : list) {
            const RecordRect part = intersection(rect, ui ? canvas.uiArea : canvas.area);
            if (!part.empty()) {
                emit(part, 0u);
            }
        }
    }
    // Restores the plan scale and the non-UI state, so the rest of the planner scales as before.
    cropUi = 0;
    currentScale = plan.scale;
    target(0);
}

// rect is in native pixels and quad in scaled ones. Target 0 gets the whole quad. Each non-crop
// canvas the rect meets gets the quad clipped to its area times plan.scale, and its native part is
// marked written.
void RecordPlanner::Builder::emitPlacedTransfer(const RecordRect& rect, const RecordQuad& quad) {
    target(0);
    emit(rect, quad);
    const std::int32_t s = plan.scale;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        const RecordCanvas& canvas = canvases[i];
        if (canvas.uiScale > 0) {
            continue;
        }
        const RecordRect part = intersection(rect, canvas.area);
        if (part.empty()) {
            continue;
        }
        target(static_cast<int>(i + 1));
        RecordQuad clipped = quad;
        clipped.rect = intersection(quad.rect, scaled(canvas.area, s));
        place(clipped);
        markWritten(part);
    }
    target(0);
}

void RecordPlanner::Builder::addFill(const present::VramFill& fill) {
    // The fill's rectangle, as the up-to-four pieces wrappedRects gives back.
    const FixedList<RecordRect, 4> list = wrappedRects({fill.x, fill.y, fill.width, fill.height});
    emitTransferRects(list);
    emitCropTransferRects(list, false);
    const std::int32_t s = plan.scale;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        const RecordCanvas& canvas = canvases[i];
        if (canvas.uiScale > 0) {
            continue;
        }
        const RecordRect& area = canvas.area;
        for (const RecordRect& rect : list) {
            const std::int32_t top = std::max(area.y0, rect.y0);
            const std::int32_t bottom = std::min(area.y1, rect.y1);
            // Only a piece spanning the canvas's full width, and sharing rows with it, also paints
            // the canvas's side margins. For an area from x 0 to 320 with leftMargin 8, the left
            // strip runs from -8 to 0 over the shared rows.
            if (rect.x0 > area.x0 || rect.x1 < area.x1 || top >= bottom) {
                continue;
            }
            target(static_cast<int>(i + 1));
            for (const RecordRect& strip : {RecordRect{area.x0 - canvas.leftMargin, top, area.x0, bottom},
                                            RecordRect{area.x1, top, area.x1 + canvas.rightMargin, bottom}}) {
                RecordQuad quad;
                // Strips are placed in scaled pixels but marked written in native ones.
                quad.rect = scaled(strip, s);
                place(quad);
                markWritten(strip);
            }
        }
    }
    target(0);
    RecordOp op = blankOp();
    op[0] = static_cast<std::uint32_t>(RecordOpKind::fill);
    // A parity of 0 sets kSkipRows alone; a positive parity sets both skip bits.
    op[0] |= fill.undrawnRowParity >= 0 ? op_bits::kSkipRows : 0;
    op[0] |= fill.undrawnRowParity != 0 ? op_bits::kSkipOddRows : 0;
    op[op_words::kColour] = fill.colour;
    commit(op, false, std::nullopt);
}

void RecordPlanner::Builder::addCopy(const present::VramCopy& copy) {
    RecordOp op = blankOp();
    op[0] = static_cast<std::uint32_t>(RecordOpKind::copy) | maskBits(copy.checkMask, copy.setMask);
    const VramPoint source{copy.srcX, copy.srcY};
    const VramPoint destination{copy.dstX, copy.dstY};
    // The console's copies are at most 1,024 x 512; a loaded record could
    // say more, and the pieces below multiply the two.
    const std::int32_t w = std::min(copy.width, kVramWidth);
    const std::int32_t h = std::min(copy.height, kVramHeight);
    // When source and destination overlap on both wrapped axes, the copy is committed one row at a
    // time, top row first, in pieces of at most 128 columns. A 300-wide copy gives pieces of 128,
    // 128 and 44 on each row, so h * 3 commits.
    if (RingRun{copy.srcX, w}.overlaps(RingRun{copy.dstX, w}, kVramWidth) &&
        RingRun{copy.srcY, h}.overlaps(RingRun{copy.dstY, h}, kVramHeight)) {
        constexpr std::int32_t kPiece = 128;
        for (std::int32_t row = 0; row < h; ++row) {
            for (std::int32_t column = 0; column < w; column += kPiece) {
                addCopyPiece(op, {source.x + column, source.y + row}, {destination.x + column, destination.y + row},
                             {std::min(kPiece, w - column), 1});
            }
        }
        return;
    }
    // With no sub-pixel offsets, the copy is one native piece.
    if (copy.srcSubX == 0.0f && copy.srcSubY == 0.0f && copy.dstSubX == 0.0f && copy.dstSubY == 0.0f &&
        copy.sizeSubX == 0.0f && copy.sizeSubY == 0.0f) {
        addCopyPiece(op, source, destination, {w, h});
        return;
    }
    const std::int32_t s = plan.scale;
    // The destination in scaled pixels, with the sub-pixel floors added. At scale 2, dstX 10,
    // dstSubX 0.5 and w 4, x runs from 21 to 29. An empty result commits nothing.
    const RecordRect placed{s * destination.x + subPixel(s, copy.dstSubX),
                            s * destination.y + subPixel(s, copy.dstSubY),
                            s * (destination.x + w) + subPixel(s, copy.dstSubX + copy.sizeSubX),
                            s * (destination.y + h) + subPixel(s, copy.dstSubY + copy.sizeSubY)};
    if (placed.empty()) {
        return;
    }
    const std::int32_t sourceX = s * source.x + subPixel(s, copy.srcSubX);
    const std::int32_t sourceY = s * source.y + subPixel(s, copy.srcSubY);
    // The source is given the same scaled size as the placed destination.
    const RecordRect placedSource{sourceX, sourceY, sourceX + (placed.x1 - placed.x0),
                                  sourceY + (placed.y1 - placed.y0)};
    const RecordRect dstCover = nativeCover(placed, s);
    const RecordRect srcCover = nativeCover(placedSource, s);
    const auto outside = [](const RecordRect& r) {
        return r.x0 < 0 || r.y0 < 0 || r.x1 > kVramWidth || r.y1 > kVramHeight;
    };
    // If either native cover runs past VRAM's edges, the copy falls back to one unshifted native
    // piece.
    if (outside(dstCover) || outside(srcCover)) {
        addCopyPiece(op, source, destination, {w, h});
        return;
    }
    RecordQuad quad;
    quad.rect = placed;
    emitPlacedTransfer(dstCover, quad);
    // Crop canvases take the plain native destination, since the scaled placement only reaches
    // non-crop targets.
    emitCropTransferRects(wrappedRects({destination.x, destination.y, w, h}), false);
    textureReadRects.push_back(srcCover);
    op[op_words::kOriginX] = static_cast<std::uint32_t>(destination.x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(destination.y);
    op[op_words::kSourceX] = static_cast<std::uint32_t>(source.x);
    op[op_words::kSourceY] = static_cast<std::uint32_t>(source.y);
    // The source floor less the destination floor, in scaled pixels. At scale 4 with srcSubX 0.5
    // and dstSubX 0.25, this is 2 - 1 = 1. A negative shift is stored in two's complement.
    op[op_words::kShiftX] = static_cast<std::uint32_t>(subPixel(s, copy.srcSubX) - subPixel(s, copy.dstSubX));
    op[op_words::kShiftY] = static_cast<std::uint32_t>(subPixel(s, copy.srcSubY) - subPixel(s, copy.dstSubY));
    commit(op, copy.checkMask, std::nullopt);
}

// op comes by value, so each piece of a split copy fills in its own coordinates from the same
// header.
void RecordPlanner::Builder::addCopyPiece(RecordOp op, VramPoint source, VramPoint destination, VramPoint size) {
    // Coordinates are wrapped into VRAM by masking, which needs power-of-two sizes. A destination
    // x of 1030 is stored as 6.
    op[op_words::kOriginX] = static_cast<std::uint32_t>(destination.x & (kVramWidth - 1));
    op[op_words::kOriginY] = static_cast<std::uint32_t>(destination.y & (kVramHeight - 1));
    op[op_words::kSourceX] = static_cast<std::uint32_t>(source.x & (kVramWidth - 1));
    op[op_words::kSourceY] = static_cast<std::uint32_t>(source.y & (kVramHeight - 1));
    const FixedList<RecordRect, 4> list = wrappedRects({destination.x, destination.y, size.x, size.y});
    emitTransferRects(list);
    emitCropTransferRects(list, false);
    // Every wrapped source piece is listed as a texture read, so the reads are known when the op
    // is committed.
    for (const RecordRect& rect : wrappedRects({source.x, source.y, size.x, size.y})) {
        textureReadRects.push_back(rect);
    }
    // The mask check is taken from the op's own bits, since pieces do not get the copy record.
    commit(op, (op[0] & op_bits::kMaskCheck) != 0, std::nullopt);
}

void RecordPlanner::Builder::addUpload(const present::VramUpload& upload) {
    const FixedList<RecordRect, 4> list = wrappedRects({upload.x, upload.y, upload.width, upload.height});
    emitTransferRects(list);
    // An upload smaller than all of VRAM goes to crop canvases' UI areas at uiScale. Only a
    // full-VRAM upload goes to their crop areas at cropScale.
    emitCropTransferRects(list, !(upload.width >= kVramWidth && upload.height >= kVramHeight));
    RecordOp op = blankOp();
    op[0] = static_cast<std::uint32_t>(RecordOpKind::upload) | maskBits(upload.checkMask, upload.setMask);
    op[op_words::kOriginX] = static_cast<std::uint32_t>(upload.x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(upload.y);
    op[op_words::kUploadRow] = static_cast<std::uint32_t>(upload.width);
    // The kSourceY word carries the upload's height here.
    op[op_words::kSourceY] = static_cast<std::uint32_t>(upload.height);
    op[op_words::kUploadPixels] = upload.offset;
    commit(op, upload.checkMask, std::nullopt);
}

void RecordPlanner::Builder::addReadBack(const present::ReadBackTexture& readBack) {
    const auto depth = static_cast<std::int32_t>(readBack.textureDepth);
    // Only texture depths 0 to 2 with a positive size are tracked; anything else leaves the plan
    // unchanged.
    if (!trackReadBacks || depth < 0 || depth > 2 || readBack.width <= 0 || readBack.height <= 0) {
        return;
    }
    // The first non-crop canvas whose area holds the whole read rectangle. With none, nothing is
    // recorded.
    const auto canvas = std::find_if(canvases.begin(), canvases.end(), [&](const RecordCanvas& c) {
        return c.uiScale <= 0 && readBack.x >= c.area.x0 && readBack.x + readBack.width <= c.area.x1 &&
               readBack.y >= c.area.y0 && readBack.y + readBack.height <= c.area.y1;
    });
    if (canvas == canvases.end()) {
        return;
    }
    // A read touching the canvas's left or right edge is widened by that side's margin.
    const std::int32_t leftExtra = readBack.x == canvas->area.x0 ? canvas->leftMargin : 0;
    const std::int32_t rightExtra = readBack.x + readBack.width == canvas->area.x1 ? canvas->rightMargin : 0;
    // The batch is closed first, so the capture's batch index counts every batch closed before
    // this read-back.
    closeBatch();
    priorReadBack.reset();
    const RecordRect rect{readBack.x - leftExtra, readBack.y, readBack.x + readBack.width + rightExtra,
                          readBack.y + readBack.height};
    plan.capture = RecordCapture{static_cast<std::uint32_t>(plan.batches.size()),
                                 static_cast<std::uint32_t>(canvas - canvases.begin() + 1), rect};
    // texels shifts x by texelShift. With k 2, texelX 16 and texelWidth 8, it runs from 64 to 96,
    // while texture keeps 16 to 24.
    const std::int32_t k = present::texelShift(readBack.textureDepth);
    RecordReadBack made;
    made.texels = {readBack.texelX << k, readBack.texelY, (readBack.texelX + readBack.texelWidth) << k,
                   readBack.texelY + readBack.texelHeight};
    made.texture = {readBack.texelX, readBack.texelY, readBack.texelX + readBack.texelWidth,
                    readBack.texelY + readBack.texelHeight};
    made.depth = readBack.textureDepth;
    made.read = {readBack.x, readBack.y, readBack.x + readBack.width, readBack.y + readBack.height};
    made.source = rect;
    // Four flag bytes are packed with flags[0] in the low byte.
    made.weights = static_cast<std::uint32_t>(readBack.flags[0]) | static_cast<std::uint32_t>(readBack.flags[1]) << 8 |
                   static_cast<std::uint32_t>(readBack.flags[2]) << 16 |
                   static_cast<std::uint32_t>(readBack.flags[3]) << 24;
    newReadBack = made;
}

// For each crop canvas, commits a copy op whose origin and source are both its area's top-left
// corner, with that area emitted through emitCropTransferRects at cropScale.
void RecordPlanner::Builder::addCropSeed() {
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        const RecordCanvas& canvas = canvases[i];
        if (canvas.uiScale <= 0) {
            continue;
        }
        RecordOp op = blankOp();
        op[0] = static_cast<std::uint32_t>(RecordOpKind::copy);
        op[op_words::kOriginX] = op[op_words::kSourceX] = static_cast<std::uint32_t>(canvas.area.x0);
        op[op_words::kOriginY] = op[op_words::kSourceY] = static_cast<std::uint32_t>(canvas.area.y0);
        FixedList<RecordRect, 4> area;
        area.push(canvas.area);
        emitCropTransferRects(area, false);
        commit(op, false, std::nullopt);
    }
}

}  // namespace psx::gpu
