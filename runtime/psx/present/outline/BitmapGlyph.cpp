/*
 * Reads a glyph cell out of VRAM, unpacking 4-, 8- or 16-bit texels according to the font's depth
 * and wrapping at the VRAM edges. While reading, it notes whether the cell holds both
 * outline-index texels and other non-zero ones. The ink box is computed in a second pass because
 * isInk depends on that outlined flag.
 */
#include "psx/present/outline/BitmapGlyph.h"

#include <algorithm>

#include "kit/gpu/hardware.h"

namespace psx::present {

BitmapGlyph readBitmapGlyph(const OutlineFont& font, const OutlineFontGlyph& glyph,
                            std::span<const std::uint16_t> vram) {
    // Depth 0 gives shift 2, 4-bit texels and mask 0xF; depth 1 gives 8-bit texels; depth 2 gives
    // one 16-bit texel per halfword.
    const int shift = 2 - font.depth;  // texels per halfword: 1 << shift
    const int bits = 16 >> shift;
    const std::uint32_t mask = (1u << bits) - 1;
    BitmapGlyph bitmap;
    bitmap.width = glyph.width;
    bitmap.height = glyph.height;
    bitmap.texels.resize(std::size_t(glyph.width) * glyph.height);
    bool outline = false;
    bool other = false;
    for (int row = 0; row < glyph.height; ++row) {
        const std::uint32_t line = std::uint32_t(glyph.y + row + font.vramY) % kit::gpu::kVramHeight;
        for (int column = 0; column < glyph.width; ++column) {
            const int texel = glyph.x + column;
            // The texel column is turned into a halfword column before the font's VRAM x is added.
            const std::uint32_t x = std::uint32_t((texel >> shift) + font.vramX) % kit::gpu::kVramWidth;
            const std::uint32_t halfword = vram[line * kit::gpu::kVramWidth + x];
            // Example at depth 0: texel 5 is in halfword 1, and its value sits in bits 4 to 7.
            const int value = static_cast<int>((halfword >> (bits * (texel & ((1 << shift) - 1)))) & mask);
            bitmap.texels[std::size_t(row) * glyph.width + column] = value;
            if (value != 0) {
                (isOutlineIndex(font, value) ? outline : other) = true;
            }
        }
    }
    // A cell holding only outline indices is not outlined, so those texels count as ink.
    bitmap.outlined = outline && other;

    // The box starts inverted, so x1 staying -1 means no ink was found.
    int x0 = glyph.width;
    int y0 = glyph.height;
    int x1 = -1;
    int y1 = -1;
    for (int row = 0; row < glyph.height; ++row) {
        for (int column = 0; column < glyph.width; ++column) {
            if (isInk(font, bitmap, bitmap.at(column, row))) {
                x0 = std::min(x0, column);
                y0 = std::min(y0, row);
                x1 = std::max(x1, column);
                y1 = std::max(y1, row);
            }
        }
    }
    if (x1 < 0) {
        // With inkX1 left at 0, inkX0 = width makes inkless() true.
        bitmap.inkX0 = glyph.width;
        bitmap.inkY0 = glyph.height;
    } else {
        bitmap.inkX0 = x0;
        bitmap.inkY0 = y0;
        // The +1 makes the box half-open.
        bitmap.inkX1 = x1 + 1;
        bitmap.inkY1 = y1 + 1;
    }
    return bitmap;
}

bool isOutlineIndex(const OutlineFont& font, std::int32_t value) {
    // A linear search over the font's outline indices.
    return std::ranges::find(font.outlineIndices, value) != font.outlineIndices.end();
}

bool isInk(const OutlineFont& font, const BitmapGlyph& glyph, std::int32_t value) {
    // Zero is never ink, whether or not it appears among the outline indices.
    return value != 0 && !(glyph.outlined && isOutlineIndex(font, value));
}

}  // namespace psx::present
