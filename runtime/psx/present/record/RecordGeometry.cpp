/*
 * Answers geometric questions about recorded entries: which native pixels and texels a primitive
 * covers, which VRAM rectangle an entry writes, whether a primitive is exactly an axis-aligned
 * rectangle, and how a crop canvas is laid out. The anonymous-namespace helpers do the per-vertex
 * work, while primitiveBounds feeds drawBounds, which in turn feeds entryWrittenRect and
 * entryWritesRect. All rectangles are half-open, so x1 and y1 lie one past the last covered pixel.
 */
#include "psx/present/record/RecordGeometry.h"

#include <algorithm>
#include <array>
#include <span>

#include "kit/gpu/hardware.h"

namespace psx::gpu {

namespace {

using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;
using psx::present::DrawPrimitive;
using psx::present::PrimitiveKind;
using psx::present::RecordVertex;

// Clamping the count to [0, kMaxVertices] keeps a bad vertexCount from reading past the array; a
// count of 0 gives an empty span.
std::span<const RecordVertex> usedVertices(const DrawPrimitive& primitive) {
    const auto count = std::clamp(primitive.vertexCount, 0, DrawPrimitive::kMaxVertices);
    return std::span(primitive.vertices).first(static_cast<std::size_t>(count));
}

// The smallest rectangle holding every vertex's integer position (or its
// texel), its far edges one past the largest.
template <class Column, class Row>
RecordRect vertexExtent(const DrawPrimitive& primitive, Column column, Row row) {
    const std::span<const RecordVertex> vertices = usedVertices(primitive);
    // Vertex 0 is read even when the span is empty, so a primitive with no used vertices still
    // gets a one-pixel extent at vertex 0.
    const RecordVertex& first = primitive.vertices[0];
    RecordRect extent{column(first), row(first), column(first) + 1, row(first) + 1};
    if (vertices.size() < 2) {
        return extent;
    }
    for (const RecordVertex& vertex : vertices.subspan(1)) {
        extent.x0 = std::min(extent.x0, column(vertex));
        extent.y0 = std::min(extent.y0, row(vertex));
        extent.x1 = std::max(extent.x1, column(vertex) + 1);
        extent.y1 = std::max(extent.y1, row(vertex) + 1);
    }
    return extent;
}

// Only vertices 0 and 1 are read, and the line qualifies only when none of their sub-pixel offsets
// is set and both share x or y. For example, (3,5) to (3,9) gives {3,5,4,10}.
std::optional<AxisRect> lineRectangle(const DrawPrimitive& line) {
    const RecordVertex& a = line.vertices[0];
    const RecordVertex& b = line.vertices[1];
    const bool unplaced = a.subX == 0 && a.subY == 0 && b.subX == 0 && b.subY == 0;
    if (!unplaced || (a.x != b.x && a.y != b.y)) {
        return std::nullopt;
    }
    return AxisRect{{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1}};
}

// Works on precise positions, integer plus sub-pixel offset, so a quad whose projected corners
// differ only in their fractions is still judged exactly.
std::optional<AxisRect> quadRectangle(const DrawPrimitive& quad) {
    std::array<float, 4> xs{};
    std::array<float, 4> ys{};
    for (std::size_t i = 0; i < 4; ++i) {
        xs[i] = static_cast<float>(quad.vertices[i].x) + quad.vertices[i].subX;
        ys[i] = static_cast<float>(quad.vertices[i].y) + quad.vertices[i].subY;
    }
    // min_element and max_element return the first of equals, as the corners want.
    const auto left = static_cast<std::size_t>(std::ranges::min_element(xs) - xs.begin());
    const auto right = static_cast<std::size_t>(std::ranges::max_element(xs) - xs.begin());
    const auto top = static_cast<std::size_t>(std::ranges::min_element(ys) - ys.begin());
    const auto bottom = static_cast<std::size_t>(std::ranges::max_element(ys) - ys.begin());
    // A quad with no width or no height is rejected.
    if (!(xs[left] < xs[right]) || !(ys[top] < ys[bottom])) {
        return std::nullopt;
    }
    // Each vertex must sit on the left or right x and on the top or bottom y, and it sets one bit
    // for its corner (bit 0 left-top, bit 1 left-bottom, bit 2 right-top, bit 3 right-bottom).
    // Vertices (0,0), (10,0), (0,8) and (10,8) set all four bits; two vertices on one corner leave
    // a bit unset.
    unsigned cornersTaken = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const bool onLeft = xs[i] == xs[left];
        const bool onTop = ys[i] == ys[top];
        if ((!onLeft && xs[i] != xs[right]) || (!onTop && ys[i] != ys[bottom])) {
            return std::nullopt;
        }
        cornersTaken |= 1u << ((onLeft ? 0 : 2) + (onTop ? 0 : 1));
    }
    if (cornersTaken != 0xF) {
        return std::nullopt;
    }
    // The edges are the extreme vertices' integer positions, not one past them, and their
    // fractions travel separately as offsets.
    const auto& v = quad.vertices;
    return AxisRect{
        {v[left].x, v[top].y, v[right].x, v[bottom].y}, v[left].subX, v[top].subY, v[right].subX, v[bottom].subY};
}

}  // namespace

// Summing in 64 bits keeps a huge width from overflowing, and a negative width gives an empty
// rectangle. For example, x = -5 and width = 20 give x0 = 0 and x1 = 15.
RecordRect clampedVramRect(VramRect rect) {
    RecordRect clamped;
    clamped.x0 = std::clamp(rect.x, 0, kVramWidth);
    clamped.y0 = std::clamp(rect.y, 0, kVramHeight);
    clamped.x1 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{rect.x} + rect.width, clamped.x0, kVramWidth));
    clamped.y1 = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{rect.y} + rect.height, clamped.y0, kVramHeight));
    return clamped;
}

// Rectangles that only touch at an edge do not overlap.
bool rectsOverlap(const RecordRect& a, const RecordRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

RecordRect texelBox(const DrawPrimitive& primitive) {
    if (primitive.kind == PrimitiveKind::sprite) {
        const std::int32_t width = std::max(primitive.width, 1);
        const std::int32_t height = std::max(primitive.height, 1);
        // A flipped sprite samples backwards from vertex 0's texel, so the box starts width - 1
        // earlier. For example, u = 100, width 16 and flipU give the columns 85..101.
        const std::int32_t u = primitive.vertices[0].u - (primitive.flipU ? width - 1 : 0);
        const std::int32_t v = primitive.vertices[0].v - (primitive.flipV ? height - 1 : 0);
        return {u, v, u + width, v + height};
    }
    return vertexExtent(
        primitive, [](const RecordVertex& vertex) { return std::int32_t{vertex.u}; },
        [](const RecordVertex& vertex) { return std::int32_t{vertex.v}; });
}

RecordRect primitiveBounds(const DrawPrimitive& primitive) {
    const RecordVertex& first = primitive.vertices[0];
    if (primitive.kind == PrimitiveKind::sprite) {
        // A sprite's size gives its rectangle directly, so a zero width or height leaves it empty.
        return {first.x, first.y, first.x + primitive.width, first.y + primitive.height};
    }
    return vertexExtent(
        primitive, [](const RecordVertex& vertex) { return vertex.x; },
        [](const RecordVertex& vertex) { return vertex.y; });
}

RecordRect drawBounds(const DrawPrimitive& primitive) {
    const RecordRect extent = primitiveBounds(primitive);
    const psx::present::RecordDrawState& state = primitive.state;
    // The draw area's far edges are inclusive, hence the + 1.
    const RecordRect clipped{
        std::max({extent.x0, state.drawAreaX0, 0}),
        std::max({extent.y0, state.drawAreaY0, 0}),
        std::min({extent.x1, state.drawAreaX1 + 1, kVramWidth}),
        std::min({extent.y1, state.drawAreaY1 + 1, kVramHeight}),
    };
    return clipped.empty() ? RecordRect{} : clipped;
}

std::optional<AxisRect> axisRectangle(const DrawPrimitive& primitive) {
    switch (primitive.kind) {
        case PrimitiveKind::sprite:
            return AxisRect{primitiveBounds(primitive)};
        case PrimitiveKind::line:
            return lineRectangle(primitive);
        case PrimitiveKind::polygon:
            // Only four-vertex polygons are tested; triangles never count as rectangles.
            if (primitive.vertexCount == 4) {
                return quadRectangle(primitive);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RecordRect> entryWrittenRect(const psx::present::RecordEntry& entry) {
    struct Written {
        std::optional<RecordRect> operator()(const DrawPrimitive& primitive) const { return drawBounds(primitive); }
        std::optional<RecordRect> operator()(const psx::present::VramFill& fill) const {
            return clampedVramRect({fill.x, fill.y, fill.width, fill.height});
        }
        std::optional<RecordRect> operator()(const psx::present::VramUpload& upload) const {
            return clampedVramRect({upload.x, upload.y, upload.width, upload.height});
        }
        std::optional<RecordRect> operator()(const psx::present::VramCopy& copy) const {
            // A copy onto its own source leaves VRAM as it was, so it reports no written
            // rectangle, as a read-back texture does.
            if (copy.dstX == copy.srcX && copy.dstY == copy.srcY) {
                return std::nullopt;
            }
            return clampedVramRect({copy.dstX, copy.dstY, copy.width, copy.height});
        }
        std::optional<RecordRect> operator()(const psx::present::ReadBackTexture&) const { return std::nullopt; }
    };
    return std::visit(Written{}, entry);
}

bool entryWritesRect(const psx::present::RecordEntry& entry, const RecordRect& rect) {
    const std::optional<RecordRect> written = entryWrittenRect(entry);
    return written && rectsOverlap(*written, rect);
}

// Requires an exact horizontal match with the buffer (the inclusive X1 plus one) and only some
// vertical overlap, with Y1 clamped to the last VRAM row; an empty buffer never matches.
bool drawAreaSpansBuffer(const psx::present::RecordDrawState& state, const RecordRect& buffer) {
    if (buffer.x0 >= buffer.x1) {
        return false;
    }
    return state.drawAreaX0 == buffer.x0 && state.drawAreaX1 + 1 == buffer.x1 && state.drawAreaY0 < buffer.y1 &&
           buffer.y0 < buffer.y1 && std::min(state.drawAreaY1, kVramHeight - 1) >= buffer.y0;
}

// A margin of zero or less never survives, even when it matches.
bool canvasSurvives(const RecordCanvas& canvas, int width, int margin) {
    return margin > 0 && margin == canvas.margin && canvas.area.width() == width;
}

// Integer division truncates here. For example, a 320x240 area at the origin with 3/4 and factor 2
// gives band 180, rows 30..210, cropScale 8, uiScale 6 and uiOriginX = -320.
RecordCanvas cropCanvas(const RecordRect& displayArea, int numerator, int denominator, int factor) {
    const std::int32_t height = displayArea.height();
    const std::int32_t band = height * numerator / denominator;
    const std::int32_t bandTop = displayArea.y0 + (height - band) / 2;
    RecordCanvas canvas;
    canvas.area = {displayArea.x0, bandTop, displayArea.x1, bandTop + band};
    canvas.cropScale = denominator * factor;
    canvas.uiScale = numerator * factor;
    canvas.uiArea = displayArea;
    canvas.uiOriginX = canvas.uiScale * displayArea.x0 - displayArea.width() * (canvas.cropScale - canvas.uiScale) / 2;
    canvas.uiOriginY = canvas.uiScale * displayArea.y0;
    return canvas;
}

}  // namespace psx::gpu
