#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace psx::present {

inline constexpr int kMaxOutlineFonts = 4;
// Distinct pad buttons whose prompts the fonts' glyphs show, over all fonts.
inline constexpr int kMaxOutlineButtons = 4;
// Field texels per bitmap texel.
inline constexpr int kOutlineFieldScale = 4;
inline constexpr int kOutlineFieldWidth = 2048;
// Either side of the field image and of the index image.
inline constexpr int kMaxFieldSide = 8192;

// The outline-text fields of the title's bitmap fonts packed for the record
// shader: one RGBA field image, and an index image that tells for every
// bitmap texel of every font where its field lies and which palette indices
// fill and outline it.
struct OutlineAtlas {
    // The texel rectangle a font's glyph cells cover (x in texels of the
    // font's depth, y in VRAM lines) and the index-image row where it begins.
    struct Place {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t rowOffset = 0;
    };

    std::int32_t scale = kOutlineFieldScale;
    std::int32_t indexWidth = 0;   // bitmap texels; the index image is twice as wide
    std::int32_t indexHeight = 0;  // the sum of the places' heights
    std::int32_t fieldWidth = 0;
    std::int32_t fieldHeight = 0;
    std::array<Place, kMaxOutlineFonts> places{};
    // The distinct pad buttons the glyphs name, in the order first met; the
    // index image names them by slot (position + 1). 0 for an empty slot.
    std::array<std::uint16_t, kMaxOutlineButtons> buttons{};
    std::vector<std::uint8_t> fieldPixels;  // RGBA8, fieldWidth x fieldHeight
    std::vector<std::uint8_t> indexPixels;  // RGBA8, (2 x indexWidth) x indexHeight
    std::uint64_t generation = 0;           // counts changes; 0 until the first
};

}  // namespace psx::present
