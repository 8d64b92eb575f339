#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace psx::present {

// One glyph cell of a title's bitmap font: x in texels of the font's depth
// counted from the font's origin, y in lines counted from it.
struct OutlineFontGlyph {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t codePoint = 0;  // the character the glyph shows
    std::uint8_t face = 0;        // 0 draws from the font's file, 1 from its second file
    // 0, or the one pad button bit whose prompt the glyph shows.
    std::uint16_t button = 0;
    // While the player uses a PlayStation-family pad the glyph keeps its bitmap.
    bool nativeOnPlayStation = false;
};

// A bitmap font the title draws its text from, with the outline fonts that
// replace its glyphs.
struct OutlineFont {
    std::int32_t vramX = 0;  // texture origin, halfwords
    std::int32_t vramY = 0;  // texture origin, VRAM line
    std::int32_t depth = 0;  // 0 four-bit, 1 eight-bit, 2 fifteen-bit texels
    std::span<const OutlineFontGlyph> glyphs{};
    const char* file = "";        // outline font of face 0, an asset name
    double weight = 0;            // "wght" of face 0; 0 keeps the file's default
    const char* secondFile = "";  // outline font of face 1, at its default weight
    // False stretches each outline onto its bitmap's ink box; true keeps
    // nearer the font's own proportions.
    bool proportional = false;
    // The texel values that draw the outline colour; empty when the font has none.
    std::span<const std::int32_t> outlineIndices{};
    // Where a glyph's outline copy lies from its fill, in texels (x right, y down).
    std::int32_t outlineOffsetX = 0;
    std::int32_t outlineOffsetY = 0;
};

// Which of the title's fonts a guest packet draws its glyphs from.
struct OutlineGlyphs {
    virtual ~OutlineGlyphs() = default;
    // The index in the title's font span, or none.
    virtual std::optional<std::uint8_t> fontFor(std::uint32_t packetAddress) const = 0;
};

}  // namespace psx::present
