/*
 * Shared helpers for the distfield tests: they locate fonts, rasterise a glyph with FreeType under
 * a distfield Projection, build a field with the tests' settings, and reduce fields and rasters to
 * 0-or-255 masks compared by pixel index. Every image here is stored bottom row first, the layout
 * of MsdfBitmap, so FreeType's top-down bitmaps are flipped on the way in.
 */
#include "raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "distfield/EdgeColoring.h"
#include "distfield/Generator.h"

namespace fieldtest {

// The asset root comes from ORVANTA_ASSET_DIR, or the current directory when it is unset; the
// fonts sit under assets/rml in that root.
std::filesystem::path assetDirectory() {
    const char* root = std::getenv("ORVANTA_ASSET_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / "assets" / "rml";
}

// The fixture font's path is fixed at build time by the ORVANTA_FIXTURE_FONT macro.
std::filesystem::path fixtureFont() { return ORVANTA_FIXTURE_FONT; }

// Returns a blank image with a recorded failure when FreeType, the face or the glyph cannot be
// loaded. The glyph is loaded with FT_LOAD_NO_SCALE, so its outline stays in font units and this
// function does all the scaling.
Gray freetypeRaster(const std::filesystem::path& font, char32_t codePoint, const distfield::Projection& projection,
                    int width, int height) {
    Gray image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height, 0)};
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        ADD_FAILURE() << "FreeType did not start";
        return image;
    }
    if (FT_New_Face(library, font.c_str(), 0, &face) != 0 ||
        FT_Load_Glyph(face, FT_Get_Char_Index(face, codePoint), FT_LOAD_NO_SCALE) != 0) {
        ADD_FAILURE() << "cannot load U+" << std::hex << unsigned(codePoint) << " of " << font;
        FT_Done_FreeType(library);
        return image;
    }
    // Font units straight to 26.6 pixels: scale / units per em, then the
    // projection's translation.
    FT_Outline& outline = face->glyph->outline;
    const double em = face->units_per_EM;
    const distfield::Vector2 scale = projection.scale();
    const distfield::Vector2 translate = projection.translate();
    // The matrix holds 16.16 fixed-point factors that turn font units into 26.6 pixels. With 2048
    // units per em and scale 40, each unit becomes 64 × 40 / 2048 = 1.25 sixty-fourths of a pixel,
    // stored as 81920.
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(65536.0 * 64 * scale.x / em)), 0, 0,
                     static_cast<FT_Fixed>(std::lround(65536.0 * 64 * scale.y / em))};
    FT_Outline_Transform(&outline, &matrix);
    // The shift of 64 × scale × translate completes pixel = scale × (p / em + translate), the same
    // mapping a Projection applies to em coordinates.
    FT_Outline_Translate(&outline, std::lround(64 * scale.x * translate.x), std::lround(64 * scale.y * translate.y));
    // FreeType fills this buffer top row first (positive pitch) with 256-level coverage; the loop
    // below flips it into the image's bottom-up rows.
    std::vector<std::uint8_t> topDown(image.pixels.size(), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(height);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.pitch = width;
    bitmap.buffer = topDown.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library, &outline, &bitmap) != 0) {
        ADD_FAILURE() << "FreeType could not raster U+" << std::hex << unsigned(codePoint);
    }
    for (int y = 0; y < height; ++y) {
        std::copy_n(&topDown[std::size_t(height - 1 - y) * width], width, &image.pixels[std::size_t(y) * width]);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return image;
}

distfield::MsdfBitmap makeField(const distfield::Shape& shape, const distfield::Projection& projection, int width,
                                int height, double rangeTexels) {
    distfield::MsdfBitmap field(width, height);
    // The range is in shape units and divided by the smaller scale, so it spans four texels on
    // that axis and more on the other. With scales 40 and 48, the range of 0.1 em spans 4 and 4.8
    // texels, and the span is ±0.05.
    const double range = rangeTexels / std::min(projection.scale().x, projection.scale().y);
    const distfield::Range span{-range / 2, range / 2};
    distfield::MSDFGeneratorConfig config;
    config.overlapSupport = true;
    // Generation runs with its own error correction off. Sign correction under the non-zero rule
    // comes next, and error correction with default settings runs last as a separate pass.
    config.errorCorrection.mode = distfield::ErrorCorrectionConfig::Mode::disabled;
    EXPECT_TRUE(distfield::generateMSDF(field, shape, projection, span, config));
    distfield::distanceSignCorrection(field, shape, projection, distfield::FillRule::nonZero);
    distfield::msdfErrorCorrection(field, shape, projection, span, distfield::ErrorCorrectionConfig{});
    return field;
}

// Scales by 256 and clamps at 255 before truncating. So 1.0 gives 255 and 0.5 gives 128, which
// fieldMask counts as inside, while 0.499 gives 127.
std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::clamp(value * 256.0f, 0.0f, 255.0f)); }

// A texel is inside when the median of its three byte channels is 128 or more. Pixels are appended
// row by row from the bottom, matching freetypeRaster's layout.
Gray fieldMask(const distfield::MsdfBitmap& field) {
    Gray mask{field.width(), field.height(), {}};
    for (int y = 0; y < field.height(); ++y) {
        for (int x = 0; x < field.width(); ++x) {
            const float* texel = field(x, y);
            const int middle = distfield::median(toByte(texel[0]), toByte(texel[1]), toByte(texel[2]));
            mask.pixels.push_back(middle >= 128 ? 255 : 0);
        }
    }
    return mask;
}

Gray threshold(const Gray& image) {
    Gray mask = image;
    for (std::uint8_t& pixel : mask.pixels) {
        pixel = pixel >= 128 ? 255 : 0;
    }
    return mask;
}

// Two empty masks give 0 rather than a division by zero; both masks must have the same size.
double intersectionOverUnion(const Gray& a, const Gray& b) {
    int both = 0;
    int either = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        both += a.pixels[i] != 0 && b.pixels[i] != 0;
        either += a.pixels[i] != 0 || b.pixels[i] != 0;
    }
    return either == 0 ? 0 : static_cast<double>(both) / either;
}

// Interpolates each channel bilinearly and takes the median afterwards, with coordinates clamped
// to the field's edge. With factor 8, pixel x = 0 gives u = 0.5 / 8 - 0.5 = -0.4375, so x0 = -1
// clamps to texel 0. Pixel x = 4 gives u = 0.0625: mostly texel 0, with a sixteenth of texel 1.
Gray magnifiedMask(const distfield::MsdfBitmap& field, int factor) {
    Gray mask{field.width() * factor, field.height() * factor, {}};
    auto texel = [&](int x, int y, int k) {
        return field(std::clamp(x, 0, field.width() - 1), std::clamp(y, 0, field.height() - 1))[k];
    };
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            // Texel centres lie at index + 0.5.
            const double u = (x + 0.5) / factor - 0.5;
            const double v = (y + 0.5) / factor - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const int y0 = static_cast<int>(std::floor(v));
            const double fx = u - x0;
            const double fy = v - y0;
            float channels[3];
            for (int k = 0; k < 3; ++k) {
                const double bottom = texel(x0, y0, k) * (1 - fx) + texel(x0 + 1, y0, k) * fx;
                const double top = texel(x0, y0 + 1, k) * (1 - fx) + texel(x0 + 1, y0 + 1, k) * fx;
                channels[k] = static_cast<float>(bottom * (1 - fy) + top * fy);
            }
            mask.pixels.push_back(distfield::median(channels) >= 0.5f ? 255 : 0);
        }
    }
    return mask;
}

}  // namespace fieldtest
