#pragma once

#include <cstdint>

#include "kit/gpu/hardware.h"
#include "psx/present/record/RecordEntry.h"

// Small record entries that tests build records from: one builder for each
// kind, over a drawing area that covers VRAM; a test sets what else it needs.
namespace testsupport {

using psx::present::DrawPrimitive;
using psx::present::PrimitiveKind;
using psx::present::VramCopy;
using psx::present::VramFill;

inline DrawPrimitive triangle(std::int32_t x = 10, std::int32_t y = 20) {
    DrawPrimitive primitive;
    primitive.kind = PrimitiveKind::polygon;
    primitive.vertexCount = 3;
    primitive.vertices[0] = {.x = x, .y = y};
    primitive.vertices[1] = {.x = x + 30, .y = y};
    primitive.vertices[2] = {.x = x, .y = y + 40};
    primitive.state.drawAreaX1 = kit::gpu::kVramWidth - 1;
    primitive.state.drawAreaY1 = kit::gpu::kVramHeight - 1;
    return primitive;
}

inline DrawPrimitive sprite(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    DrawPrimitive primitive;
    primitive.kind = PrimitiveKind::sprite;
    primitive.vertexCount = 1;
    primitive.width = width;
    primitive.height = height;
    primitive.vertices[0] = {.x = x, .y = y};
    primitive.state.drawAreaX1 = kit::gpu::kVramWidth - 1;
    primitive.state.drawAreaY1 = kit::gpu::kVramHeight - 1;
    return primitive;
}

inline VramFill fill(std::int32_t parity = -1) { return {0, 0, 16, 16, 0x7FFF, parity}; }

inline VramCopy copy() { return VramCopy{.srcX = 0, .srcY = 0, .dstX = 64, .dstY = 0, .width = 16, .height = 16}; }

}  // namespace testsupport
