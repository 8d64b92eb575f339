#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distfield/FontLoader.h"
#include "raster.h"
#include "support/files.h"

namespace {

using namespace distfield;

// One FreeType library serves each test; library is declared before fira, and every handle is
// opened through it.
class Fonts : public testing::Test {
protected:
    FontPtr open(const std::filesystem::path& path) { return FontPtr(loadFont(library.get(), path.c_str())); }

    // The glyph's bounds, empty when it cannot be loaded.
    Bounds boundsOf(FontHandle* font, char32_t codePoint) {
        GlyphIndex index = 0;
        Shape shape;
        if (!getGlyphIndex(index, font, codePoint) || !loadGlyph(shape, font, index)) {
            ADD_FAILURE() << "no glyph for U+" << std::hex << unsigned(codePoint);
            return {};
        }
        return shape.getBounds();
    }

    double barWidth(FontHandle* font) {
        const Bounds bounds = boundsOf(font, U'I');
        return bounds.right - bounds.left;
    }

    FreetypePtr library{initializeFreetype()};
    std::filesystem::path fira = fieldtest::assetDirectory() / "FiraSans-Regular.ttf";
};

TEST_F(Fonts, GlyphIndicesMetricsAndOutlinesInEms) {
    ASSERT_NE(library, nullptr);
    FontPtr font = open(fira);
    ASSERT_NE(font, nullptr) << fira;

    // A space has a glyph index but no contours, so its shape and its bounds are empty; the CJK
    // code point has no index at all.
    GlyphIndex index = 123;
    EXPECT_FALSE(getGlyphIndex(index, font.get(), U'\u4E00')) << "Fira has no CJK";
    ASSERT_TRUE(getGlyphIndex(index, font.get(), U' '));
    Shape space;
    EXPECT_TRUE(loadGlyph(space, font.get(), index));
    EXPECT_TRUE(space.contours.empty());
    EXPECT_TRUE(space.getBounds().empty());

    FontMetrics metrics;
    ASSERT_TRUE(getFontMetrics(metrics, font.get()));
    // Metrics come back in ems and are compared exactly.
    EXPECT_DOUBLE_EQ(metrics.ascenderY, 0.935);
    EXPECT_DOUBLE_EQ(metrics.descenderY, -0.265);

    FontPtr fixture = open(fieldtest::fixtureFont());
    ASSERT_NE(fixture, nullptr);
    const Bounds hump = boundsOf(fixture.get(), U'^');
    // Bounds follow the curve itself rather than its control point, which sits at twice the top's
    // height.
    EXPECT_DOUBLE_EQ(hump.top, 0.3) << "the curve's top, half its control point's height";
    EXPECT_DOUBLE_EQ(hump.bottom, 0.0);
    EXPECT_DOUBLE_EQ(hump.right, 0.6);
    const Bounds plus = boundsOf(fixture.get(), U'+');
    EXPECT_DOUBLE_EQ(plus.left, 0.05);
    EXPECT_DOUBLE_EQ(plus.top, 0.65);
}

TEST_F(Fonts, LoadingRefusesWhatIsNotAnOutlineFont) {
    testsupport::ScratchDirectory scratch("distfield-fonts");
    const std::string text = "not a font\n";
    // Writes a plain text file and a one-glyph bitmap font. Together with the missing file, all
    // three must give no handle, and so must a null library.
    testsupport::writeBytes(scratch / "text.ttf",
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // One 8 × 8 glyph: FreeType opens it, but it has no outlines and no em.
    const std::string bdf =
        "STARTFONT 2.1\nFONT -misc-fixture-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
        "18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\nENDFONT\n";
    testsupport::writeBytes(scratch / "one.bdf",
                            std::span(reinterpret_cast<const std::uint8_t*>(bdf.data()), bdf.size()));

    EXPECT_EQ(open(scratch / "missing.ttf"), nullptr);
    EXPECT_EQ(open(scratch / "text.ttf"), nullptr);
    EXPECT_EQ(open(scratch / "one.bdf"), nullptr);
    EXPECT_EQ(loadFont(nullptr, fira.c_str()), nullptr) << "no FreeType, no font";
}

TEST_F(Fonts, WeightAxisIsClampedAndRefusesNonFiniteValues) {
    FontPtr font = open(fieldtest::fixtureFont());
    ASSERT_NE(font, nullptr);
    EXPECT_NEAR(barWidth(font.get()), 0.1, 1e-9) << "the default weight";

    // NaN and infinity are refused and leave the bar at its default width.
    EXPECT_FALSE(setFontVariationAxis(library.get(), font.get(), "wght", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(setFontVariationAxis(library.get(), font.get(), "wght", std::numeric_limits<double>::infinity()));
    EXPECT_NEAR(barWidth(font.get()), 0.1, 1e-9) << "a refused value leaves the weight";

    struct Case {
        double weight;
        double width;
    };
    // 900 and 2000 give the same width, so weights above the axis are clamped to its top; 100
    // gives the default's 0.1.
    for (const Case& c : {Case{900, 0.3}, Case{650, 0.2}, Case{2000, 0.3}, Case{100, 0.1}}) {
        EXPECT_TRUE(setFontVariationAxis(library.get(), font.get(), "wght", c.weight));
        EXPECT_NEAR(barWidth(font.get()), c.width, 1e-3) << "at weight " << c.weight;
    }
    EXPECT_FALSE(setFontVariationAxis(library.get(), font.get(), "wdth", 100)) << "no such axis";

    // Two handles on the same file: weighting one leaves the other at the default.
    FontPtr light = open(fieldtest::fixtureFont());
    FontPtr heavy = open(fieldtest::fixtureFont());
    ASSERT_TRUE(setFontVariationAxis(library.get(), heavy.get(), "wght", 900));
    EXPECT_NEAR(barWidth(light.get()), 0.1, 1e-9) << "each handle keeps its own weight";
    EXPECT_NEAR(barWidth(heavy.get()), 0.3, 1e-3);
}

TEST_F(Fonts, FontsWithoutAxesRefuseAWeightAndKeepTheirOutline) {
    // Fonts with no variation axes refuse a weight, and the A's left, right and top stay
    // unchanged.
    for (const std::filesystem::path& path : {fieldtest::kDejaVuSans, fira}) {
        FontPtr font = open(path);
        ASSERT_NE(font, nullptr) << path;
        const Bounds before = boundsOf(font.get(), U'A');
        EXPECT_FALSE(setFontVariationAxis(library.get(), font.get(), "wght", 700)) << path;
        const Bounds after = boundsOf(font.get(), U'A');
        EXPECT_EQ(before.left, after.left);
        EXPECT_EQ(before.right, after.right);
        EXPECT_EQ(before.top, after.top);
    }
}

}  // namespace
