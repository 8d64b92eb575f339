#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psx::present {

// Everything a glyph's field depends on: two glyphs with equal keys share a field.
struct FieldKey {
    // Face 2: a button glyph drawn from the prompt font.
    static constexpr std::uint8_t kPromptFace = 2;

    std::int32_t codePoint = 0;
    std::uint8_t face = 0;
    // The bitmap's ink box in cell texels, half-open.
    std::int32_t inkX0 = 0;
    std::int32_t inkY0 = 0;
    std::int32_t inkX1 = 0;
    std::int32_t inkY1 = 0;
    bool outlined = false;

    friend bool operator==(const FieldKey&, const FieldKey&) = default;
};

// One glyph field the builder asks of the field worker.
struct FieldJob {
    std::uint64_t epoch = 0;
    std::uint64_t font = 0;   // index in the title's font span
    std::uint64_t glyph = 0;  // index in that font
    FieldKey key;
    std::string file;  // the outline font, an asset name
    double weight = 0;
    bool proportional = false;
    std::int32_t outlineOffsetX = 0;  // bitmap texels
    std::int32_t outlineOffsetY = 0;
    // The glyph cell; x and y serve messages only.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A finished field: RGBA8, 4·width × 4·height texels, rows top to bottom;
// empty when the font has no outline for the character.
struct FieldResult {
    std::uint64_t epoch = 0;
    std::uint64_t font = 0;
    std::uint64_t glyph = 0;
    FieldKey key;
    std::vector<std::uint8_t> pixels;
};

}  // namespace psx::present
