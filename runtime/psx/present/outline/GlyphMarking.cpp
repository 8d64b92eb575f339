/*
 * Scans a sealed record's primitives and tags each textured one with the outline font its packet
 * draws from. For each tagged primitive, every glyph cell of that font that the primitive's
 * sampled texels overlap is marked. The per-font mark vectors are first reset to each font's glyph
 * count. The outline text is called only when at least one primitive named a font, so frames
 * without text leave the atlas as it was.
 */
#include "psx/present/outline/GlyphMarking.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "keplin/fatal.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/record/RecordGeometry.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kOutline{"outline"};

// The texels a primitive samples, in the font's cell coordinates. Polygons
// and lines reach one texel short of their far edges.
psx::gpu::RecordRect sampledCells(const DrawPrimitive& primitive, const OutlineFont& font) {
    psx::gpu::RecordRect box = psx::gpu::texelBox(primitive);
    if (primitive.kind != PrimitiveKind::sprite) {
        // Non-sprites drop their far texel but keep at least one: a box 10..12 becomes 10..11, and
        // 10..11 stays 10..11.
        box.x1 = std::max(box.x1 - 1, box.x0 + 1);
        box.y1 = std::max(box.y1 - 1, box.y0 + 1);
    }
    // The page's halfword offset from the font origin becomes texels of the font's depth: ×4 for
    // four-bit, ×2 for eight-bit, ×1 for fifteen-bit. A page 4 halfwords right of a four-bit
    // font's origin adds 16.
    const std::int32_t dx = (primitive.state.texPageX - font.vramX) << (2 - font.depth);
    const std::int32_t dy = primitive.state.texPageY - font.vramY;
    return {box.x0 + dx, box.y0 + dy, box.x1 + dx, box.y1 + dy};
}

void markCovered(std::vector<bool>& marks, const DrawPrimitive& primitive, const OutlineFont& font) {
    const RecordDrawState& state = primitive.state;
    if (state.windowMaskX != 0 || state.windowMaskY != 0) {
        // A texture window repeats texels: any glyph of the font may show.
        std::fill(marks.begin(), marks.end(), true);
        return;
    }
    const psx::gpu::RecordRect sampled = sampledCells(primitive, font);
    // Every cell of the font is tested, and overlap with several cells marks them all.
    for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
        const OutlineFontGlyph& cell = font.glyphs[glyph];
        if (psx::gpu::rectsOverlap({cell.x, cell.y, cell.x + cell.width, cell.y + cell.height}, sampled)) {
            marks[glyph] = true;
        }
    }
}

}  // namespace

void markGlyphs(std::span<const OutlineFont> fonts, const OutlineGlyphs* glyphs, PrimitiveMarks entries,
                OutlineText& text, std::span<const std::uint16_t> vram, const psx::input::GlyphSet& glyphSet,
                GlyphMarks& marks) {
    if (fonts.empty() || glyphs == nullptr) {
        return;
    }
    if (fonts.size() > kMaxOutlineFonts) {
        keplin::fatal(kOutline, "a title names {} fonts, more than {}", fonts.size(), kMaxOutlineFonts);
    }
    for (std::size_t font = 0; font < marks.size(); ++font) {
        // Slots past the title's font count become empty, so marks left over from a longer list
        // cannot reach the text.
        marks[font].assign(font < fonts.size() ? fonts[font].glyphs.size() : 0, false);
    }
    bool named = false;
    entries.forEach([&](const DrawPrimitive& primitive, PrimitiveMarks::Marks& primitiveMarks) {
        // Set on every primitive visited, so an untextured one or one with no font gets none
        // rather than a leftover value.
        primitiveMarks.outlineFont = primitive.textured ? glyphs->fontFor(primitive.packetAddress) : std::nullopt;
        if (!primitiveMarks.outlineFont) {
            return;
        }
        const std::size_t font = *primitiveMarks.outlineFont;
        // A glyph table naming a font outside the span is treated as fatal, not skipped.
        if (font >= fonts.size()) {
            keplin::fatal(kOutline, "packet {:08X} names font {} of {}", primitive.packetAddress, font, fonts.size());
        }
        named = true;
        markCovered(marks[font], primitive, fonts[font]);
    });
    // Frames that drew no glyph of any font skip the text entirely.
    if (named) {
        text.drew(fonts, marks, vram, glyphSet);
    }
}

}  // namespace psx::present
