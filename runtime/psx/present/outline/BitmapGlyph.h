#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/outline/OutlineFont.h"

namespace psx::present {

// A glyph's bitmap as it lies in VRAM now: its texel values row by row and
// the box of its ink (the non-zero texels, without the outline's when the
// glyph has both).
struct BitmapGlyph {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> texels;
    // Half-open, in cell texels; empty when inkX0 >= inkX1.
    std::int32_t inkX0 = 0;
    std::int32_t inkY0 = 0;
    std::int32_t inkX1 = 0;
    std::int32_t inkY1 = 0;
    // Holds texels of the font's outline indices beside others.
    bool outlined = false;

    bool inkless() const { return inkX0 >= inkX1; }
    std::int32_t at(std::int32_t column, std::int32_t row) const { return texels[std::size_t(row) * width + column]; }

    friend bool operator==(const BitmapGlyph&, const BitmapGlyph&) = default;
};

// Reads a glyph's cell of the font from VRAM (1,024 × 512 halfwords), wrapping at its edges.
BitmapGlyph readBitmapGlyph(const OutlineFont& font, const OutlineFontGlyph& glyph,
                            std::span<const std::uint16_t> vram);

// Whether a texel value draws the font's outline colour.
bool isOutlineIndex(const OutlineFont& font, std::int32_t value);

// Whether a texel is ink: non-zero, and not the outline's when the glyph is outlined.
bool isInk(const OutlineFont& font, const BitmapGlyph& glyph, std::int32_t value);

}  // namespace psx::present
