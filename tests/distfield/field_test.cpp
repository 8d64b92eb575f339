/*
 * Tests the distfield generator against FreeType's own rasters. A glyph outline is stretched onto
 * a 48 × 64 field made by fieldtest::makeField, then checked three ways: its median mask against
 * FreeType's thresholded raster by intersection over union, its median deep inside the glyph, and
 * an 8× bilinear magnification against a finer raster for holes. Another test builds a field on
 * the grid of FreeType's single-channel SDF of a bold E and must miss at most half as many
 * magnified pixels. A last test checks that degenerate projections or ranges are refused without
 * writing.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distfield/EdgeColoring.h"
#include "distfield/FontLoader.h"
#include "distfield/Generator.h"
#include "raster.h"

namespace {

using namespace distfield;
using fieldtest::Gray;

// The outline worker's cell: 12 × 16 bitmap texels, four field texels each.
constexpr int kFieldWidth = 48;
// kRangeTexels makes the field's distance range span four texels, so weakTexels reads a median of
// 0.5 + 1/4 = 0.75 as one texel inside.
constexpr int kFieldHeight = 64;
constexpr double kRangeTexels = 4;

// Opens a FreeType library and font on each call. Failure is recorded with EXPECT rather than
// ASSERT, so the shape may come back empty and callers check its contours.
Shape glyphShape(const std::filesystem::path& font, char32_t codePoint) {
    FreetypePtr library(initializeFreetype());
    FontPtr handle(loadFont(library.get(), font.c_str()));
    Shape shape;
    GlyphIndex index = 0;
    EXPECT_TRUE(handle && getGlyphIndex(index, handle.get(), codePoint) && loadGlyph(shape, handle.get(), index))
        << font;
    return shape;
}

// Stretches the outline's bounds onto the ink box of a 12 × 16 cell that
// leaves one texel free left and right and two above and below, as the
// worker's non-proportional fit does.
Projection fitToInkBox(Shape& shape) {
    // The shape is normalized and edge-coloured before its bounds are taken, and the caller's
    // shape is changed in place.
    shape.normalize();
    edgeColoringSimple(shape, 3.0, 0);
    const Bounds b = shape.getBounds();
    const double left = 4, right = 44, bottom = 8, top = 56;
    // The projection maps a point p to (p + translate) × scale. So b.left lands on (b.left + left
    // / scale.x - b.left) × scale.x = 4 and b.right on 40 + 4 = 44; vertically, the bounds go to 8
    // and 56 of 64.
    const Vector2 scale{(right - left) / (b.right - b.left), (top - bottom) / (b.top - b.bottom)};
    return Projection(scale, {left / scale.x - b.left, bottom / scale.y - b.bottom});
}

// True where the raster is fully covered within `margin` pixels around.
Gray deepInside(const Gray& raster, int margin) {
    Gray deep{raster.width, raster.height, std::vector<std::uint8_t>(raster.pixels.size(), 0)};
    // Pixels within margin of the border are never checked and stay 0. The inner loops stop at the
    // first pixel below full coverage.
    for (int y = margin; y < raster.height - margin; ++y) {
        for (int x = margin; x < raster.width - margin; ++x) {
            bool full = true;
            for (int dy = -margin; dy <= margin && full; ++dy) {
                for (int dx = -margin; dx <= margin && full; ++dx) {
                    full = raster.at(x + dx, y + dy) == 255;
                }
            }
            deep.pixels[std::size_t(y) * raster.width + x] = full ? 255 : 0;
        }
    }
    return deep;
}

// Pixels that `deep` marks as well inside but `mask` leaves out: a seam.
int holesIn(const Gray& mask, const Gray& deep) {
    int holes = 0;
    for (std::size_t i = 0; i < mask.pixels.size(); ++i) {
        holes += deep.pixels[i] != 0 && mask.pixels[i] == 0;
    }
    return holes;
}

// Texels that `deep` marks as two texels or more inside the outline but
// whose median is less than a texel inside: an edge buried in the fill.
int weakTexels(const MsdfBitmap& field, const Gray& deep) {
    int weak = 0;
    for (int y = 0; y < field.height(); ++y) {
        for (int x = 0; x < field.width(); ++x) {
            weak += deep.at(x, y) != 0 && median(field(x, y)) < 0.5 + 1 / kRangeTexels;
        }
    }
    return weak;
}

// When reversed is set, the test flips the direction of every contour before fitting. Each glyph
// runs both ways and must pass the same checks.
struct FitCase {
    const char* name;
    std::filesystem::path font;
    char32_t codePoint;
    bool reversed;

    // gtest prints a parameter through PrintTo, so failures name the case.
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class FittedGlyph : public testing::TestWithParam<FitCase> {};

TEST_P(FittedGlyph, MedianMatchesFreetypesRasterAndHasNoSeam) {
    const FitCase& c = GetParam();
    Shape shape = glyphShape(c.font, c.codePoint);
    ASSERT_FALSE(shape.contours.empty());
    if (c.reversed) {
        for (Contour& contour : shape.contours) {
            contour.reverse();
        }
    }
    const Projection projection = fitToInkBox(shape);
    const MsdfBitmap field = fieldtest::makeField(shape, projection, kFieldWidth, kFieldHeight, kRangeTexels);
    const Gray raster = fieldtest::freetypeRaster(c.font, c.codePoint, projection, kFieldWidth, kFieldHeight);

    // Requires at least 90% overlap between the field's median mask and FreeType's raster
    // thresholded at half coverage.
    EXPECT_GE(fieldtest::intersectionOverUnion(fieldtest::fieldMask(field), fieldtest::threshold(raster)), 0.9);
    // deepInside with margin 2 marks raster pixels, which here are field texels, lying at least
    // two texels from any uncovered pixel.
    EXPECT_EQ(weakTexels(field, deepInside(raster, 2)), 0) << "the field dips towards an edge inside the glyph";

    constexpr int kFactor = 8;
    // Only the scale grows. The translation is added before scaling, so the outline lands in the
    // same place on a grid eight times finer, 384 × 512.
    const Projection magnified(Vector2{kFactor, kFactor} * projection.scale(), projection.translate());
    const Gray fine =
        fieldtest::freetypeRaster(c.font, c.codePoint, magnified, kFieldWidth * kFactor, kFieldHeight * kFactor);
    // A margin of kFactor fine pixels equals one field texel, so only pixels a texel or more
    // inside count as holes.
    EXPECT_EQ(holesIn(fieldtest::magnifiedMask(field, kFactor), deepInside(fine, kFactor)), 0)
        << "a texel or more inside the glyph reads as outside when magnified";
}

// Three glyphs, each plain and reversed; the test names come from FitCase::name.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FittedGlyph,
    testing::Values(FitCase{"DejaVuA", fieldtest::kDejaVuSans, U'A', false},
                    FitCase{"DejaVuAReversed", fieldtest::kDejaVuSans, U'A', true},
                    FitCase{"FiraA", fieldtest::assetDirectory() / "FiraSans-Regular.ttf", U'A', false},
                    FitCase{"FiraAReversed", fieldtest::assetDirectory() / "FiraSans-Regular.ttf", U'A', true},
                    FitCase{"CrossingBars", fieldtest::fixtureFont(), U'+', false},
                    FitCase{"CrossingBarsReversed", fieldtest::fixtureFont(), U'+', true}),
    [](const testing::TestParamInfo<FitCase>& info) { return info.param.name; });

// FreeType's own single-channel field of a glyph at `pixels` per em, spread
// 2, as three equal channels; the projection that places the outline on it.
struct FreetypeField {
    MsdfBitmap field{1, 1};
    Projection projection;
};

// Sets the sdf renderer's spread property to 2 on a fresh library before the face is opened. It
// then loads the glyph unhinted at pixels per em and renders it in SDF mode; failures are recorded
// but not fatal.
FreetypeField freetypeSdf(const std::filesystem::path& font, char32_t codePoint, int pixels) {
    FreetypeField result;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Int spread = 2;
    EXPECT_EQ(FT_Property_Set(library, "sdf", "spread", &spread), 0);
    EXPECT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, pixels), 0);
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, codePoint), FT_LOAD_NO_HINTING), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    result.field = MsdfBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // FreeType's rows run top down, so reading row height - 1 - y puts row 0 at the
            // bottom, as in MsdfBitmap. Dividing by 256 keeps each value below 1.
            const float value = bitmap.buffer[(height - 1 - y) * bitmap.pitch + x] / 256.0f;
            float* texel = result.field(x, y);
            texel[0] = texel[1] = texel[2] = value;
        }
    }
    // Texel (0, 0)'s lower left corner lies at (bitmap_left, bitmap_top -
    // rows) pixels from the glyph's origin.
    const Vector2 corner{double(face->glyph->bitmap_left), double(face->glyph->bitmap_top - height)};
    // Shape units are ems, so a point p maps to (p - corner / pixels) × pixels = p × pixels -
    // corner, and the glyph's origin lands at -corner. With bitmap_left at -2, the origin sits two
    // texels right of the left edge.
    result.projection = Projection({double(pixels), double(pixels)}, {-corner.x / pixels, -corner.y / pixels});
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}

// Counts pixels where exactly one of the two images is covered; both must have the same size.
int mismatches(const Gray& a, const Gray& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        count += (a.pixels[i] != 0) != (b.pixels[i] != 0);
    }
    return count;
}

// Our field uses FreeType's grid and projection with a four-texel range. Both fields are magnified
// by the same bilinear routine and checked against one thresholded raster eight times finer. The
// single-channel field must miss some pixels, and ours at most half as many.
TEST(Field, SharpCornersBeatASingleChannelFieldWhenMagnified) {
    constexpr int kPixels = 24;
    constexpr int kFactor = 8;
    const FreetypeField reference = freetypeSdf(fieldtest::kDejaVuSansBold, U'E', kPixels);
    const int width = reference.field.width();
    const int height = reference.field.height();

    Shape shape = glyphShape(fieldtest::kDejaVuSansBold, U'E');
    shape.normalize();
    edgeColoringSimple(shape, 3.0, 0);
    const MsdfBitmap field = fieldtest::makeField(shape, reference.projection, width, height, kRangeTexels);

    const Projection magnified(Vector2{kFactor, kFactor} * reference.projection.scale(),
                               reference.projection.translate());
    const Gray truth = fieldtest::threshold(
        fieldtest::freetypeRaster(fieldtest::kDejaVuSansBold, U'E', magnified, width * kFactor, height * kFactor));
    const int ours = mismatches(fieldtest::magnifiedMask(field, kFactor), truth);
    const int single = mismatches(fieldtest::magnifiedMask(reference.field, kFactor), truth);
    EXPECT_GT(single, 0);
    EXPECT_LE(ours * 2, single) << "ours " << ours << ", single channel " << single;
}

// Each case breaks one input: an infinite x scale, a zero y scale, a NaN translation, a range of
// zero width or an infinite range. Texel (0, 0) is preset to 0.25, so any write before the refusal
// would show.
TEST(Field, RefusesAScaleOrRangeThatIsZeroOrNotFinite) {
    Shape shape = glyphShape(fieldtest::fixtureFont(), U'I');
    shape.normalize();
    edgeColoringSimple(shape, 3.0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Projection projection;
        Range range;
    };
    for (const Case& c :
         {Case{Projection({inf, 10}, {0, 0}), Range{-0.1, 0.1}}, Case{Projection({10, 0}, {0, 0}), Range{-0.1, 0.1}},
          Case{Projection({10, 10}, {nan, 0}), Range{-0.1, 0.1}}, Case{Projection({10, 10}, {0, 0}), Range{0, 0}},
          Case{Projection({10, 10}, {0, 0}), Range{-inf, inf}}}) {
        MsdfBitmap field(4, 4);
        field(0, 0)[0] = 0.25f;
        EXPECT_FALSE(generateMSDF(field, shape, c.projection, c.range, MSDFGeneratorConfig{}));
        EXPECT_EQ(field(0, 0)[0], 0.25f) << "the field stays untouched";
    }
}

}  // namespace
