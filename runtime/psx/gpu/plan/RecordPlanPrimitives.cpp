// The record planner's front for primitives: the crop and normal passes,
// the read-back redirect, plane clips and texture reads.
#include <algorithm>

#include "psx/gpu/VramWrap.h"
#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"

namespace psx::gpu {

using namespace plan_math;
using present::PrimitiveKind;

// When any canvas crops, the primitive is first planned in a crop pass at that canvas's UI or crop
// scale. The pass state is then restored to the plan's scale before the normal pass, which alone
// gets a read-back redirect and canvas margins.
void RecordPlanner::Builder::addPrimitive(const present::DrawPrimitive& primitive) {
    if (anyCrop) {
        cropPass = true;
        cropUi = primitive.uiLayer ? 1 : 0;
        // If several canvases have a UI scale, the last one in the list sets the crop pass's
        // scale.
        for (const RecordCanvas& canvas : canvases) {
            if (canvas.uiScale > 0) {
                currentScale = cropUi != 0 ? canvas.uiScale : canvas.cropScale;
            }
        }
        addShape(primitive);
        cropPass = false;
        cropUi = 0;
        currentScale = plan.scale;
    }
    // The redirect is read by the sprite and margin paths of this normal pass and reset afterwards
    // so it never carries over to the next primitive.
    redirect = readBackRedirect(primitive);
    addShape(primitive);
    addCanvasMargins(primitive);
    redirect.reset();
}

// A kind outside these three adds nothing.
void RecordPlanner::Builder::addShape(const present::DrawPrimitive& primitive) {
    switch (primitive.kind) {
        case PrimitiveKind::polygon:
            addPolygon(primitive);
            break;
        case PrimitiveKind::line:
            addLine(primitive);
            break;
        case PrimitiveKind::sprite:
            addSprite(primitive);
            break;
    }
}

// A primitive samples the previous frame's read-back capture when it maps
// the re-uploaded texture one to one onto where the capture has pixels.
std::optional<RecordPlanner::Builder::Redirect> RecordPlanner::Builder::readBackRedirect(
    const present::DrawPrimitive& primitive) const {
    const present::RecordDrawState& state = primitive.state;
    // A redirect needs a prior capture, a textured primitive at the capture's depth, no texture
    // window, and a kind other than line.
    if (!priorReadBack || !primitive.textured || state.textureDepth != priorReadBack->depth || state.windowMaskX != 0 ||
        state.windowMaskY != 0 || primitive.kind == PrimitiveKind::line) {
        return std::nullopt;
    }
    const present::RecordVertex& first = primitive.vertices[0];
    // A one-to-one mapping means every vertex shares the same screen-to-texel offset at
    // whole-pixel positions. For example, x=10 with u=30 gives du=20, so a vertex at x=50 must
    // have u=70.
    const std::int32_t du = first.u - first.x;
    const std::int32_t dv = first.v - first.y;
    std::int32_t xMin, xMax, yMin, yMax;
    if (primitive.kind == PrimitiveKind::sprite) {
        // A flipped sprite maps texels in reverse, which is never one to one.
        if (primitive.flipU || primitive.flipV) {
            return std::nullopt;
        }
        xMin = first.x;
        xMax = first.x + primitive.width;
        yMin = first.y;
        yMax = first.y + primitive.height;
    } else {
        xMin = xMax = first.x;
        yMin = yMax = first.y;
        for (int i = 0; i < primitive.vertexCount; ++i) {
            const present::RecordVertex& vertex = primitive.vertices[i];
            if (vertex.subX != 0.0f || vertex.subY != 0.0f || vertex.u - vertex.x != du || vertex.v - vertex.y != dv) {
                return std::nullopt;
            }
            xMin = std::min(xMin, vertex.x);
            xMax = std::max(xMax, vertex.x);
            yMin = std::min(yMin, vertex.y);
            yMax = std::max(yMax, vertex.y);
        }
    }
    // The covered texels must stay within the 256-texel page and cover a nonzero width and height.
    // For example, x 10..50 with du=20 covers texels 30..70.
    if (xMin + du < 0 || yMin + dv < 0 || xMax + du > 256 || yMax + dv > 256 || xMax <= xMin || yMax <= yMin) {
        return std::nullopt;
    }
    const RecordReadBack& prior = *priorReadBack;
    // This is the page's origin in texels, so its column is shifted by the depth's texel shift.
    const std::int32_t pageU = state.texPageX << present::texelShift(state.textureDepth);
    const std::int32_t pageV = state.texPageY;
    if (prior.texels.x0 > xMin + du + pageU || xMax + du + pageU > prior.texels.x1 ||
        prior.texels.y0 > yMin + dv + pageV || yMax + dv + pageV > prior.texels.y1) {
        return std::nullopt;
    }
    // dx turns a screen column into a capture column: the texel (x+du+pageU) minus the capture's
    // first texel, plus where the capture was read. For example, du=20, pageU=64, texels.x0=64 and
    // read.x0=100 give dx=120, so screen x 10 reads column 130.
    const std::int32_t dx = du + pageU - prior.texels.x0 + prior.read.x0;
    const std::int32_t dy = dv + pageV - prior.texels.y0 + prior.read.y0;
    // The shifted span must also lie inside the capture's source rectangle.
    if (prior.source.x0 > xMin + dx || xMax + dx > prior.source.x1 || prior.source.y0 > yMin + dy ||
        yMax + dy > prior.source.y1) {
        return std::nullopt;
    }
    return Redirect{dx, dy, prior.source, prior.weights};
}

// Target 0 gets the whole draw area, but only outside the crop pass. The crop pass clips only to
// canvases with a UI scale, and the normal pass only to non-empty canvases without one. A canvas
// area's exclusive right and bottom become inclusive by subtracting one.
RecordPlanner::Builder::PlaneClips RecordPlanner::Builder::planeClips(const present::RecordDrawState& state) const {
    PlaneClips clips;
    const std::int32_t dx0 = state.drawAreaX0;
    const std::int32_t dy0 = state.drawAreaY0;
    const std::int32_t dx1 = state.drawAreaX1;
    // The bottom is clamped to the last VRAM row.
    const std::int32_t dy1 = std::min(state.drawAreaY1, kVramHeight - 1);
    if (!cropPass) {
        clips.push({0, dx0, dy0, dx1, dy1});
    }
    for (std::size_t j = 0; j < canvases.size(); ++j) {
        const RecordCanvas& canvas = canvases[j];
        const auto index = static_cast<std::int32_t>(j + 1);
        const RecordRect& area = canvas.area;
        if (cropPass) {
            if (canvas.uiScale <= 0) {
                continue;
            }
            const RecordRect& r = cropUi != 0 ? canvas.uiArea : canvas.area;
            const PlaneClip clip{index, std::max(dx0, r.x0), std::max(dy0, r.y0), std::min(dx1, r.x1 - 1),
                                 std::min(dy1, r.y1 - 1)};
            if (clip.x0 <= clip.x1 && clip.y0 <= clip.y1) {
                clips.push(clip);
            }
            continue;
        }
        if (canvas.uiScale > 0 || area.empty()) {
            continue;
        }
        PlaneClip clip{index, std::max(dx0, area.x0), std::max(dy0, area.y0), std::min(dx1, area.x1 - 1),
                       std::min(dy1, area.y1 - 1)};
        const bool meets = dy1 >= area.y0 && dy0 < area.y1;
        // A draw area matching the canvas's full width that also meets it vertically is widened
        // into the canvas's left and right margins. This replaces the clipped columns outright.
        if (meets && dx0 == area.x0 && dx1 == area.x1 - 1) {
            clip.x0 = area.x0 - canvas.leftMargin;
            clip.x1 = area.x1 - 1 + canvas.rightMargin;
        }
        if (clip.x0 <= clip.x1 && clip.y0 <= clip.y1) {
            clips.push(clip);
        }
    }
    return clips;
}

// An empty range on either axis records no read.
void RecordPlanner::Builder::textureReads(const present::RecordDrawState& state, TexelRange u, TexelRange v) {
    if (u.first > u.last || v.first > v.last) {
        return;
    }
    const std::int32_t k = present::texelShift(state.textureDepth);
    if (state.windowMaskX != 0) {
        // A texture window replaces the range with the whole window. For example, windowMaskX=4
        // clears bit 5 of 255, so u covers 0..223.
        u = {0, ~(state.windowMaskX * 8) & 255};
    }
    if (state.windowMaskY != 0) {
        v = {0, ~(state.windowMaskY * 8) & 255};
    }
    // base is in texels: the page column shifted into texels, plus the masked window offset.
    const std::int32_t base = (state.texPageX << k) + (state.windowMaskX & state.windowOffsetX) * 8;
    // Shifting by k turns texels into VRAM columns, so texels first..last cover columns
    // (first+base)>>k through (last+base)>>k.
    const std::int32_t firstColumn = (u.first + base) >> k;
    std::int32_t columns = ((u.last + base) >> k) - firstColumn + 1;
    if (columns < 1) {
        return;
    }
    columns = std::min(columns, kVramWidth);
    // Start positions wrap into VRAM by masking with the size minus one, and the counts are capped
    // at the full size.
    const std::int32_t columnStart = firstColumn & (kVramWidth - 1);
    const std::int32_t rowStart =
        (v.first + state.texPageY + (state.windowMaskY & state.windowOffsetY) * 8) & (kVramHeight - 1);
    const std::int32_t rows = std::min(v.last - v.first + 1, kVramHeight);
    // Nearly every texture lies inside VRAM without wrapping: one rectangle.
    if (columnStart + columns <= kVramWidth && rowStart + rows <= kVramHeight) {
        textureReadRects.push_back({columnStart, rowStart, columnStart + columns, rowStart + rows});
        return;
    }
    // Otherwise each piece wrappedRects returns for the span is recorded.
    for (const RecordRect& rect : wrappedRects({columnStart, rowStart, columns, rows})) {
        textureReadRects.push_back(rect);
    }
}

}  // namespace psx::gpu
