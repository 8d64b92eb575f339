// The record planner's sprite and line paths and the canvas margins that
// extend full-width flat rectangles into a plain canvas's widescreen sides.
#include <algorithm>
#include <cstdlib>

#include "kit/gpu/hardware.h"
#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"

namespace psx::gpu {

using namespace plan_math;

namespace {

// This gives the subpixel offset in whole scaled pixels, and is zero at scale 1. For example,
// scale 3 with offset 0.5 floors 1.5 to 1.
std::int32_t scaledShift(std::int32_t scale, float offset) { return scale > 1 ? floorToInt(scale * offset) : 0; }

// The texels of one sprite axis a clip covers, from the first and last
// covered native position.
RecordPlanner::Builder::TexelRange spriteTexels(std::int32_t firstCovered, std::int32_t lastCovered,
                                                std::int32_t origin, std::int32_t step, std::int32_t texOrigin) {
    // first is the covered position's texel, wrapped into 0..255. If last leaves 0..255 the axis
    // wraps within the page, so all 256 texels are reported. For example, origin 10, firstCovered
    // 12, step 1 and texOrigin 250 give first 252, and lastCovered 20 gives 260, so the result is
    // 0..255.
    const std::int32_t first = ((firstCovered - origin) * step + texOrigin) & 255;
    const std::int32_t last = (lastCovered - firstCovered) * step + first;
    if (last < 0 || last > 255) {
        return {0, 255};
    }
    return {std::min(first, last), std::max(first, last)};
}

void merge(RecordPlanner::Builder::TexelRange& into, const RecordPlanner::Builder::TexelRange& range) {
    // A still-empty range (first > last, the default) takes the new range whole; otherwise both
    // are joined into one span.
    if (into.first > into.last) {
        into = range;
        return;
    }
    into.first = std::min(into.first, range.first);
    into.last = std::max(into.last, range.last);
}

}  // namespace

void RecordPlanner::Builder::addSprite(const present::DrawPrimitive& primitive) {
    const std::int32_t s = currentScale;
    const present::RecordVertex& vertex = primitive.vertices[0];
    const std::int32_t x = vertex.x;
    const std::int32_t y = vertex.y;
    std::int32_t du = 1;
    std::int32_t dv = 1;
    std::int32_t uOrigin = 0;
    std::int32_t vOrigin = 0;
    // A textured sprite steps -1 along a flipped axis, and a flipped U starts at vertex.u with its
    // low bit set.
    if (primitive.textured) {
        du = primitive.flipU ? -1 : 1;
        dv = primitive.flipV ? -1 : 1;
        uOrigin = primitive.flipU ? (vertex.u | 1) : vertex.u;
        vOrigin = vertex.v;
    }
    const std::int32_t shiftX = scaledShift(s, vertex.subX);
    const std::int32_t shiftY = scaledShift(s, vertex.subY);
    TexelRange uRange;
    TexelRange vRange;
    for (const PlaneClip& clip : planeClips(primitive.state)) {
        const bool plainCanvas = clip.target > 0 && canvases[clip.target - 1].uiScale <= 0;
        // On a plain canvas, a sprite whose x+2048 still lies at or left of the clip's right edge
        // is drawn 2048 columns further right.
        const std::int32_t ox = plainCanvas && x + 2048 <= clip.x1 ? x + 2048 : x;
        // The clip's inclusive native bounds times s (x1+1 for the exclusive edge) are intersected
        // with the sprite's shifted scaled extent. For example, s=2, clip columns 0..99, ox=90,
        // width 20 and shift 1 give columns 181..200.
        const RecordRect quadRect{std::max(s * clip.x0, s * ox + shiftX), std::max(s * clip.y0, s * y + shiftY),
                                  std::min(s * (clip.x1 + 1), s * (ox + primitive.width) + shiftX),
                                  std::min(s * (clip.y1 + 1), s * (y + primitive.height) + shiftY)};
        if (quadRect.empty()) {
            continue;
        }
        target(clip.target);
        RecordQuad quad;
        quad.rect = quadRect;
        place(quad);
        markWritten(nativeCover(quadRect, s));
        if (primitive.textured) {
            // These undo the shift and floor-divide to get the native columns and rows the quad
            // covers. Continuing the example, (181-1)/2=90 and (200-1-1)/2=99.
            const std::int32_t c0 = floorDiv32(quadRect.x0 - shiftX, s);
            const std::int32_t c1 = floorDiv32(quadRect.x1 - 1 - shiftX, s);
            const std::int32_t r0 = floorDiv32(quadRect.y0 - shiftY, s);
            const std::int32_t r1 = floorDiv32(quadRect.y1 - 1 - shiftY, s);
            merge(uRange, spriteTexels(c0, c1, ox, du, uOrigin));
            merge(vRange, spriteTexels(r0, r1, y, dv, vOrigin));
        }
    }
    target(0);
    RecordOp op = primitiveOp(primitive, RecordOpKind::sprite);
    op[op_words::kShiftX] = static_cast<std::uint32_t>(shiftX);
    op[op_words::kShiftY] = static_cast<std::uint32_t>(shiftY);
    op[op_words::kOriginX] = static_cast<std::uint32_t>(x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(y);
    op[op_words::kSourceX] = static_cast<std::uint32_t>(uOrigin);
    op[op_words::kSourceY] = static_cast<std::uint32_t>(vOrigin);
    // A redirected sprite records no texture reads.
    if (primitive.textured && !redirect) {
        textureReads(primitive.state, uRange, vRange);
    }
    // A mask check and semi-transparency both read the target's pixels, so either forces the batch
    // check.
    commit(op, primitive.state.checkMask || primitive.semiTransparent, std::nullopt);
}

void RecordPlanner::Builder::addLine(const present::DrawPrimitive& primitive) {
    const present::RecordVertex* start = &primitive.vertices[0];
    const present::RecordVertex* end = &primitive.vertices[1];
    const std::int64_t adx = std::abs(std::int64_t{end->x} - start->x);
    const std::int64_t ady = std::abs(std::int64_t{end->y} - start->y);
    // A line at or beyond the edge limits on either axis is dropped entirely, with no op committed
    // and no count.
    if (adx >= kit::gpu::kMaxEdgeWidth || ady >= kit::gpu::kMaxEdgeHeight) {
        return;
    }
    ++lines;
    // k is the longer axis's length, and the walk plots k+1 points.
    const std::int64_t k = std::max(adx, ady);
    // The walk runs left to right, so Gouraud colour then runs from the swapped start.
    if (end->x < start->x && k > 0) {
        std::swap(start, end);
    }
    std::int64_t stepX = 0;
    std::int64_t stepY = 0;
    std::int32_t stepColour[3] = {};
    const std::int32_t startColour[3] = {start->r, start->g, start->b};
    const std::int32_t endColour[3] = {end->r, end->g, end->b};
    if (k > 0) {
        // Each step is the delta in 32.32 fixed point divided by k, rounded away from zero. For
        // example, delta 1 with k 3 gives ceil(2^32/3).
        const auto step = [k](std::int64_t delta) {
            std::int64_t dividend = delta * (std::int64_t{1} << 32);
            if (dividend < 0) {
                dividend -= k - 1;
            } else if (dividend > 0) {
                dividend += k - 1;
            }
            return dividend / k;
        };
        stepX = step(std::int64_t{end->x} - start->x);
        stepY = step(std::int64_t{end->y} - start->y);
        if (primitive.gouraud) {
            for (int c = 0; c < 3; ++c) {
                // Colour steps are in 12-bit fractions, truncated toward zero.
                stepColour[c] = static_cast<std::int32_t>((endColour[c] - startColour[c]) * 4096 / k);
            }
        }
    }
    // Each position starts just under half a pixel in (2^31 - 1024), and y gets 1024 more when it
    // steps downward or not at all.
    constexpr std::int64_t kStartFraction = 0x7FFFFC00;
    std::int64_t x = std::int64_t{start->x} * (std::int64_t{1} << 32) + kStartFraction;
    std::int64_t y = std::int64_t{start->y} * (std::int64_t{1} << 32) + kStartFraction + (stepY >= 0 ? 1024 : 0);
    std::int32_t colour[3];
    for (int c = 0; c < 3; ++c) {
        // The added half unit (2048 of 4096) makes the later >>12 round to the nearest value.
        colour[c] = startColour[c] * 4096 + 2048;
    }
    const std::int32_t s = currentScale;
    const PlaneClips clips = planeClips(primitive.state);
    const std::int32_t parity = primitive.state.undrawnRowParity;
    for (std::int64_t i = 0; i <= k; ++i) {
        const auto row = static_cast<std::int32_t>(y >> 32);
        const auto column = static_cast<std::int32_t>(x >> 32);
        // Outside the crop pass, rows matching undrawnRowParity are skipped, though position and
        // colour still advance.
        const bool skipped = !cropPass && (row & 1) == parity;
        if (!skipped) {
            std::uint32_t param;
            if (primitive.gouraud) {
                // The parameter packs red, green and blue into the low three bytes; Gouraud colour
                // takes each channel's integer part.
                param = static_cast<std::uint32_t>(colour[0] >> 12 & 255) |
                        static_cast<std::uint32_t>(colour[1] >> 12 & 255) << 8 |
                        static_cast<std::uint32_t>(colour[2] >> 12 & 255) << 16;
            } else {
                param = static_cast<std::uint32_t>(start->r) | static_cast<std::uint32_t>(start->g) << 8 |
                        static_cast<std::uint32_t>(start->b) << 16;
            }
            std::int32_t shiftX = 0;
            std::int32_t shiftY = 0;
            if (s > 1) {
                // Above scale 1, the subpixel shift is interpolated linearly between the
                // endpoints' offsets.
                const float t = k == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(k);
                shiftX = floorToInt(s * (start->subX + t * (end->subX - start->subX)));
                shiftY = floorToInt(s * (start->subY + t * (end->subY - start->subY)));
            }
            for (const PlaneClip& clip : clips) {
                const bool plainCanvas = clip.target > 0 && canvases[clip.target - 1].uiScale <= 0;
                // A plain canvas sign-extends the 11-bit position, so column 2047 becomes -1;
                // other targets wrap into 0..2047.
                const std::int32_t px =
                    plainCanvas ? kit::gpu::signExtend11(static_cast<std::uint32_t>(column)) : column & 2047;
                const std::int32_t py =
                    plainCanvas ? kit::gpu::signExtend11(static_cast<std::uint32_t>(row)) : row & 2047;
                if (px < clip.x0 || px > clip.x1 || py < clip.y0 || py > clip.y1) {
                    continue;
                }
                target(clip.target);
                const RecordRect quadRect{std::max(s * clip.x0, s * px + shiftX),
                                          std::max(s * clip.y0, s * py + shiftY),
                                          std::min(s * (clip.x1 + 1), s * (px + 1) + shiftX),
                                          std::min(s * (clip.y1 + 1), s * (py + 1) + shiftY)};
                if (!quadRect.empty()) {
                    RecordQuad quad;
                    quad.rect = quadRect;
                    quad.param = param;
                    place(quad);
                }
                // The native pixel is marked written, and quads flagged pending, even when the
                // scaled quad came out empty.
                markWrittenRow(py, px, px + 1);
                quadsPending = true;
            }
        }
        x += stepX;
        y += stepY;
        for (int c = 0; c < 3; ++c) {
            colour[c] += stepColour[c];
        }
    }
    target(0);
    const RecordOp op = primitiveOp(primitive, RecordOpKind::line);
    commit(op, primitive.state.checkMask || primitive.semiTransparent, std::nullopt);
}

void RecordPlanner::Builder::addCanvasMargins(const present::DrawPrimitive& primitive) {
    // Margins apply only when some canvas is plain, to flat primitives that are untextured or
    // redirected.
    if (!anyPlain || primitive.gouraud || (primitive.textured && !redirect)) {
        return;
    }
    const std::optional<AxisRect> axis = axisRectangle(primitive);
    // Only an axis-aligned rectangle with no horizontal subpixel offset qualifies.
    if (!axis || axis->leftOffset != 0.0f || axis->rightOffset != 0.0f) {
        return;
    }
    const std::int32_t s = currentScale;
    const RecordRect& r = axis->rect;
    for (const PlaneClip& clip : planeClips(primitive.state)) {
        if (clip.target == 0 || canvases[clip.target - 1].uiScale > 0) {
            continue;
        }
        const RecordCanvas& canvas = canvases[clip.target - 1];
        const RecordRect& area = canvas.area;
        // Rows are scaled and clipped, then covered natively by floor and ceiling. For example,
        // s=2 with top 5 and bottom 9 gives native rows 2..4 (bottom 5).
        const std::int32_t top = std::max(s * clip.y0, s * r.y0 + scaledShift(s, axis->topOffset));
        const std::int32_t bottom = std::min(s * (clip.y1 + 1), s * r.y1 + scaledShift(s, axis->bottomOffset));
        if (top >= bottom) {
            continue;
        }
        const std::int32_t nativeTop = top / s;
        const std::int32_t nativeBottom = (bottom + s - 1) / s;
        const bool leftOk = r.x0 <= area.x0;
        const bool rightOk = r.x1 >= area.x1;
        // Without a redirect, a strip is added only when the rectangle spans the canvas's full
        // width; with one, each side is judged on its own.
        const bool wantLeft = redirect ? leftOk : leftOk && rightOk;
        const bool wantRight = redirect ? rightOk : leftOk && rightOk;
        target(clip.target);
        // Strips stay within the clip and the canvas's margins, and a redirect also limits them to
        // the capture's source columns moved back by dx.
        std::int32_t left = std::max(clip.x0, area.x0 - canvas.leftMargin);
        std::int32_t right = std::min(clip.x1 + 1, area.x1 + canvas.rightMargin);
        if (redirect) {
            left = std::max(left, redirect->source.x0 - redirect->dx);
            right = std::min(right, redirect->source.x1 - redirect->dx);
        }
        const auto strip = [&](std::int32_t x0, std::int32_t x1) {
            RecordQuad quad;
            quad.rect = {s * x0, top, s * x1, bottom};
            place(quad);
            markWritten({x0, nativeTop, x1, nativeBottom});
        };
        // Each strip runs from the margin edge to the nearer of the rectangle's and the canvas's
        // edges, and only when it is non-empty.
        if (wantLeft && left < std::min(r.x0, area.x0)) {
            strip(left, std::min(r.x0, area.x0));
        }
        if (wantRight && std::max(r.x1, area.x1) < right) {
            strip(std::max(r.x1, area.x1), right);
        }
    }
    target(0);
    // The margins are committed as a sprite op, with the same read rule as the primitive.
    const RecordOp op = primitiveOp(primitive, RecordOpKind::sprite);
    commit(op, primitive.state.checkMask || primitive.semiTransparent, std::nullopt);
}

}  // namespace psx::gpu
