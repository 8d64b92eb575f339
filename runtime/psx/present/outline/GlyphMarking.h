#pragma once

#include <cstdint>
#include <span>

#include "psx/present/outline/OutlineFont.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/record/PrimitiveMarks.h"
#include "psx/present/record/RecordEntry.h"

namespace psx::input {
class GlyphSet;
}

namespace psx::present {

// Marks the glyph primitives of a sealed record with the font they draw
// from, and hands the glyphs they cover to the outline text. Leaves the
// record untouched when the title declares no fonts or no glyph table.
// `marks` is the caller's storage, kept from frame to frame so that marking
// a frame allocates nothing once the fonts' sizes are known.
void markGlyphs(std::span<const OutlineFont> fonts, const OutlineGlyphs* glyphs, PrimitiveMarks entries,
                OutlineText& text, std::span<const std::uint16_t> vram, const psx::input::GlyphSet& glyphSet,
                GlyphMarks& marks);

}  // namespace psx::present
