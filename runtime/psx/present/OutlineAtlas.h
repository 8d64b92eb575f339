#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace psx::present {

inline constexpr int kMaxOutlineFonts = 4;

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

    std::int32_t scale = 4;        // field texels per bitmap texel
    std::int32_t indexWidth = 0;   // bitmap texels; the index image is twice as wide
    std::int32_t indexHeight = 0;  // the sum of the places' heights
    std::int32_t fieldWidth = 0;
    std::int32_t fieldHeight = 0;
    std::array<Place, kMaxOutlineFonts> places{};
    std::vector<std::uint8_t> fieldPixels;  // RGBA8, fieldWidth x fieldHeight
    std::vector<std::uint8_t> indexPixels;  // RGBA8, (2 x indexWidth) x indexHeight
    std::uint64_t generation = 0;           // counts changes; 0 until the first
};

}  // namespace psx::present
