#include "psx/present/record/TextureFeedback.h"

#include <algorithm>

#include "psx/present/record/RecordGeometry.h"

namespace psx::gpu {

using present::PrimitiveKind;

namespace {

constexpr std::int32_t kTexelSpan = 256;

// An inclusive range of texels on one axis.
struct TexelRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The texels of one axis a primitive samples: all of them under a texture
// window, a sprite's box as it is, a polygon's or line's with a texel of
// margin on each side for its interpolation.
TexelRange sampledRange(std::int32_t windowMask, bool sprite, std::int32_t low, std::int32_t high) {
    if (windowMask != 0) {
        return {0, kTexelSpan - 1};
    }
    if (sprite) {
        if (low < 0 || high > kTexelSpan) {
            return {0, kTexelSpan - 1};
        }
        return {low, high - 1};
    }
    return {std::max(low - 1, 0), std::min(high, kTexelSpan - 1)};
}

}  // namespace

void TextureFeedback::texturePage(const present::RecordDrawState& state, bool textureDisabled) {
    // Any mode but 4-bit counts as one page: 8- and 15-bit pages span the same halfwords.
    const bool paletted = state.textureDepth != present::TextureDepth::bits4;
    if (state.texPageX == pageX_ && state.texPageY == pageY_ && paletted == paletted_ &&
        textureDisabled == textureDisabled_) {
        return;
    }
    map_.clear();
    pageX_ = state.texPageX;
    pageY_ = state.texPageY;
    paletted_ = paletted;
    textureDisabled_ = textureDisabled;
}

void TextureFeedback::written(RecordRect rect) {
    map_.mark(std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, VramBitmap::kWidth),
              std::min(rect.y1, VramBitmap::kHeight));
}

bool TextureFeedback::drawn(const present::DrawPrimitive& primitive, const RecordRect& bounds) {
    written(bounds);
    return primitive.textured && overlapsSampled(primitive);
}

bool TextureFeedback::overlapsSampled(const present::DrawPrimitive& primitive) const {
    const RecordRect box = texelBox(primitive);
    const present::RecordDrawState& state = primitive.state;
    const bool sprite = primitive.kind == PrimitiveKind::sprite;
    const TexelRange rows = sampledRange(state.windowMaskY, sprite, box.y0, box.y1);
    const TexelRange columns = sampledRange(state.windowMaskX, sprite, box.x0, box.x1);
    if (rows.last < rows.first) {
        return false;
    }
    // Titles mostly sample pages far from anything the frame drew: rows
    // never marked settle it without a look at their columns.
    const std::int32_t top = state.texPageY + rows.first;
    const std::int32_t bottom = state.texPageY + rows.last + 1;
    const bool rowsInVram = top >= 0 && bottom <= VramBitmap::kHeight;
    if (rowsInVram && !map_.anyRowMarked(top, bottom)) {
        return false;
    }
    const std::int32_t shift = present::texelShift(state.textureDepth);
    const ColumnRun run{state.texPageX + (columns.first >> shift), state.texPageX + (columns.last >> shift) + 1};
    if (rowsInVram) {
        // The rows as one rectangle, or two when the run wraps.
        return testWrapped(top, bottom, run);
    }
    for (std::int32_t r = rows.first; r <= rows.last; ++r) {
        if (testWrapped((state.texPageY + r) % VramBitmap::kHeight, run)) {
            return true;
        }
    }
    return false;
}

bool TextureFeedback::testWrapped(std::int32_t row, ColumnRun run) const { return testWrapped(row, row + 1, run); }

bool TextureFeedback::testWrapped(std::int32_t top, std::int32_t bottom, ColumnRun run) const {
    if (run.end <= VramBitmap::kWidth) {
        return map_.anyIn(run.begin, top, run.end, bottom);
    }
    return map_.anyIn(run.begin, top, VramBitmap::kWidth, bottom) ||
           map_.anyIn(0, top, std::min(run.end - VramBitmap::kWidth, VramBitmap::kWidth), bottom);
}

void TextureFeedback::save(psx::platform::BlobWriter& writer) const {
    map_.save(writer);
    writer.u32(static_cast<std::uint32_t>(pageX_));
    writer.u32(static_cast<std::uint32_t>(pageY_));
    writer.boolean(paletted_);
    writer.boolean(textureDisabled_);
}

bool TextureFeedback::load(psx::platform::BlobReader& reader) {
    VramBitmap map;
    if (!map.load(reader)) {
        return false;
    }
    const auto pageX = static_cast<std::int32_t>(reader.u32());
    const auto pageY = static_cast<std::int32_t>(reader.u32());
    const bool paletted = reader.boolean();
    const bool textureDisabled = reader.boolean();
    if (!reader.ok()) {
        return false;
    }
    map_ = std::move(map);
    pageX_ = pageX;
    pageY_ = pageY;
    paletted_ = paletted;
    textureDisabled_ = textureDisabled;
    return true;
}

}  // namespace psx::gpu
