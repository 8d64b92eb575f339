#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "distfield/Bitmap.h"
#include "distfield/FontLoader.h"
#include "distfield/Projection.h"

// Fonts the distance-field tests read and the references they judge fields
// against: FreeType's own rasters of the same outlines.
namespace fieldtest {

inline const std::filesystem::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// <ORVANTA_ASSET_DIR>/assets/rml, where the build lays out the overlay's fonts.
std::filesystem::path assetDirectory();
std::filesystem::path fixtureFont();

// A coverage or field image of bytes, row 0 at the bottom.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// FreeType's anti-aliased raster of a glyph's unscaled outline placed by the
// projection (em units to pixels), `width` × `height` pixels.
Gray freetypeRaster(const std::filesystem::path& font, char32_t codePoint, const distfield::Projection& projection,
                    int width, int height);

// The field run as the outline worker runs it: generation with overlap
// support and without its own correction, sign correction, then error
// correction; distances span `rangeTexels` texels of the smaller scale.
distfield::MsdfBitmap makeField(const distfield::Shape& shape, const distfield::Projection& projection, int width,
                                int height, double rangeTexels);

// A field value to its byte: × 256, clamped to 0..255, truncated.
std::uint8_t toByte(float value);
// Median ≥ 128 per texel: the field's own notion of inside.
Gray fieldMask(const distfield::MsdfBitmap& field);
Gray threshold(const Gray& image);
// Intersection over union of two masks (non-zero is set).
double intersectionOverUnion(const Gray& a, const Gray& b);
// The field's median, bilinearly magnified `factor` times, at ≥ 0.5.
Gray magnifiedMask(const distfield::MsdfBitmap& field, int factor);

}  // namespace fieldtest
