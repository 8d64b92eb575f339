#pragma once

#include <optional>

#include "psx/gpu/RecordCanvas.h"
#include "psx/gpu/RecordRect.h"
#include "psx/gpu/VramRect.h"
#include "psx/present/record/RecordEntry.h"

// Geometric questions about frame-record entries and the record renderer's
// canvases. Pure functions: no state, no allocation.
namespace psx::gpu {

// A primitive that covers exactly an axis-aligned rectangle: the rectangle in
// native pixels and the sub-pixel offsets of the vertices defining its edges.
struct AxisRect {
    RecordRect rect{};
    float leftOffset = 0;
    float topOffset = 0;
    float rightOffset = 0;
    float bottomOffset = 0;
};

// Origin clamped to VRAM, far edge clamped between the origin and VRAM's edge.
RecordRect clampedVramRect(VramRect rect);
bool rectsOverlap(const RecordRect& a, const RecordRect& b);
RecordRect texelBox(const psx::present::DrawPrimitive& primitive);
// Native pixels, unclipped.
RecordRect primitiveBounds(const psx::present::DrawPrimitive& primitive);
// Clipped to the draw area and VRAM; all zero when nothing is left.
RecordRect drawBounds(const psx::present::DrawPrimitive& primitive);
std::optional<AxisRect> axisRectangle(const psx::present::DrawPrimitive& primitive);
std::optional<RecordRect> entryWrittenRect(const psx::present::RecordEntry& entry);
bool entryWritesRect(const psx::present::RecordEntry& entry, const RecordRect& rect);
bool drawAreaSpansBuffer(const psx::present::RecordDrawState& state, const RecordRect& buffer);
bool canvasSurvives(const RecordCanvas& canvas, int width, int margin);
// The crop canvas showing the centred band numerator/denominator of the
// display area's height: the scene at denominator x factor, the UI at
// numerator x factor.
RecordCanvas cropCanvas(const RecordRect& displayArea, int numerator, int denominator, int factor);

}  // namespace psx::gpu
