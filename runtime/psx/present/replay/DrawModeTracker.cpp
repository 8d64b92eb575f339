/*
 * Keeps the latest draw-mode word of a packet stream and stamps its low halfword onto primitives
 * without their own texture page, using 0 until take first succeeds.
 */
#include "psx/present/replay/DrawModeTracker.h"

#include "kit/gpu/hardware.h"
#include "psx/gpu/capture/primitive_decoding.h"

namespace psx::present {

bool DrawModeTracker::take(std::span<const std::uint32_t> words) {
    if (words.empty() || kit::gpu::gp0Opcode(words[0]) != kit::gpu::kGp0DrawMode) {
        return false;
    }
    drawMode_ = words[0];
    return true;
}

void DrawModeTracker::apply(DrawPrimitive& primitive) const {
    if (primitive.kind == PrimitiveKind::polygon && primitive.textured) {
        return;
    }
    psx::gpu::applyTexPageAttribute(primitive.state, static_cast<std::uint16_t>(drawMode_));
}

}  // namespace psx::present
