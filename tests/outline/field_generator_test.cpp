// The field worker's generator over real fonts: which font a job loads, the
// fit of the outline onto the bitmap's ink box, the outline copy in alpha,
// and the glyphs that land without a field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OutlineFixture.h"
#include "psx/present/outline/FieldGenerator.h"
#include "support/log_capture.h"

namespace {

using outlinetest::AssetDirectory;
using psx::present::FieldGenerator;
using psx::present::FieldJob;
using psx::present::FieldKey;

struct Ink {
    int x0, y0, x1, y1;
};

FieldJob jobFor(const char* file, char32_t codePoint, Ink ink, bool proportional = false, double weight = 0) {
    FieldJob job;
    job.key = FieldKey{.codePoint = static_cast<std::int32_t>(codePoint),
                       .inkX0 = ink.x0,
                       .inkY0 = ink.y0,
                       .inkX1 = ink.x1,
                       .inkY1 = ink.y1};
    job.file = file;
    job.weight = weight;
    job.proportional = proportional;
    job.x = 3;
    job.y = 4;
    job.width = 12;
    job.height = 16;
    return job;
}

// A made field, rows top to bottom.
struct Field {
    Field(const FieldJob& job, std::vector<std::uint8_t> bytes)
        : width(4 * job.width), height(4 * job.height), pixels(std::move(bytes)) {}

    const std::uint8_t* at(int x, int row) const { return &pixels[(std::size_t(row) * width + x) * 4]; }
    int median(int x, int row) const {
        const std::uint8_t* t = at(x, row);
        return std::max(std::min(t[0], t[1]), std::min(std::max(t[0], t[1]), t[2]));
    }
    int alpha(int x, int row) const { return at(x, row)[3]; }
    bool inside(int x, int row) const { return median(x, row) >= 128; }
    // The first and last inside column of a row; {-1, -1} when none.
    std::pair<int, int> insideSpan(int row) const {
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            if (inside(x, row)) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return {first, last};
    }

    int width;
    int height;
    std::vector<std::uint8_t> pixels;
};

class FieldGeneratorTest : public ::testing::Test {
protected:
    Field make(const FieldJob& job) { return Field(job, generator.make(job)); }

    AssetDirectory assets;
    FieldGenerator generator;
};

TEST_F(FieldGeneratorTest, EachFileLoadsOncePerWeightAndOnlyANonZeroWeightTouchesTheAxis) {
    // Proportional, the bar keeps its own width at the line's scale: 0.1 em
    // at the default weight, 0.3 em at 900 (64 texels an em in a 16-line cell).
    const auto barWidth = [&](double weight) {
        const auto [first, last] =
            make(jobFor(outlinetest::kFixtureFont, U'I', {5, 2, 7, 14}, true, weight)).insideSpan(32);
        return last - first + 1;
    };
    const int thin = barWidth(0);
    const int wide = barWidth(900);
    EXPECT_NEAR(thin, 7, 1);
    EXPECT_NEAR(wide, 19, 1);
    EXPECT_EQ(barWidth(0), thin) << "the file at weight 900 is a handle of its own";
    EXPECT_EQ(barWidth(900), wide);

    testsupport::LogCapture log;
    make(jobFor(outlinetest::kDejaVu, U'I', {2, 2, 10, 14}));
    EXPECT_EQ(log.count("weight axis"), 0u) << "weight 0 leaves the axis alone";
    make(jobFor(outlinetest::kDejaVu, U'I', {2, 2, 10, 14}, false, 700));
    make(jobFor(outlinetest::kDejaVu, U'+', {2, 2, 10, 14}, false, 700));
    EXPECT_EQ(log.count(fmt::format("[outline:error] font {} has no weight axis to set to 700",
                                    assets.path(outlinetest::kDejaVu).string())),
              1u);
}

TEST_F(FieldGeneratorTest, GlyphsWithoutAnOutlineLandEmptyAndSayWhy) {
    struct Case {
        const char* file;
        char32_t codePoint;
        std::string cause;  // logged before the glyph's own line; empty for none
    };
    const Case cases[] = {
        {"absent.ttf", U'I', "[rmlui:error] asset MISSING: " + assets.path("absent.ttf").string()},
        {outlinetest::kBrokenFont, U'I',
         fmt::format("[outline:error] font {} present but FreeType rejected it",
                     assets.path(outlinetest::kBrokenFont).string())},
        {outlinetest::kFixtureFont, U'\u4E00', ""},  // a character the font lacks
        {outlinetest::kFixtureFont, U' ', ""},       // a character without contours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::LogCapture log;
        EXPECT_TRUE(generator.make(jobFor(c.file, c.codePoint, {2, 2, 10, 14})).empty());
        EXPECT_EQ(log.count(fmt::format("[outline:error] no outline for the glyph at (3, 4) (U+{:04X}); it draws its "
                                        "bitmap",
                                        static_cast<unsigned>(c.codePoint))),
                  1u);
        if (!c.cause.empty()) {
            EXPECT_TRUE(log.contains(c.cause));
        }
    }
    testsupport::LogCapture log;
    EXPECT_TRUE(generator.make(jobFor(outlinetest::kBrokenFont, U'+', {2, 2, 10, 14})).empty());
    EXPECT_FALSE(log.contains("rejected")) << "a file is tried once";
}

TEST_F(FieldGeneratorTest, TheOutlineCopyLiesAtItsOffsetInAlphaAndGrowsTheWindow) {
    FieldJob job = jobFor(outlinetest::kFixtureFont, U'+', {2, 2, 8, 9});
    const Field plain = make(job);
    for (int row = 0; row < plain.height; ++row) {
        for (int x = 0; x < plain.width; ++x) {
            ASSERT_EQ(plain.alpha(x, row), 0) << "at " << x << ", " << row;
        }
    }

    job.key.outlined = true;
    job.outlineOffsetX = 1;
    job.outlineOffsetY = 1;
    const Field outlined = make(job);
    int insideAlpha = 0;
    for (int row = 0; row < outlined.height; ++row) {
        for (int x = 0; x < outlined.width; ++x) {
            const int copied = x >= 4 && row >= 4 ? outlined.median(x - 4, row - 4) : 0;
            ASSERT_EQ(outlined.alpha(x, row), copied) << "at " << x << ", " << row;
            insideAlpha += outlined.alpha(x, row) >= 128;
        }
    }
    EXPECT_GT(insideAlpha, 100);
    // The cross's bar ends at column 32 on rows 19 to 23. Its copy's soft
    // edge reaches column 37, past the 5-texel margin of a window that had
    // not grown.
    EXPECT_GT(outlined.alpha(37, 24), 0);
}

TEST_F(FieldGeneratorTest, AnInkBoxTouchingTheCellFillsItToItsEdgeAndNoFurther) {
    const Field bar = make(jobFor(outlinetest::kFixtureFont, U'I', {0, 0, 12, 16}));
    ASSERT_EQ(bar.pixels.size(), std::size_t{48} * 64 * 4);
    for (const auto& [x, row] : {std::pair{0, 32}, {47, 32}, {24, 0}, {24, 63}, {0, 0}, {47, 63}}) {
        EXPECT_TRUE(bar.inside(x, row)) << "at " << x << ", " << row;
    }
}

TEST_F(FieldGeneratorTest, ProportionalGlyphsCentreOnTheInkAndNeverStartLeftOfTheCell) {
    // A bar on a wide ink box: centred on it (columns 4 to 44) at the line's scale.
    const auto [first, last] = make(jobFor(outlinetest::kFixtureFont, U'I', {1, 2, 11, 14}, true)).insideSpan(32);
    EXPECT_NEAR((first + last + 1) / 2.0, 24.0, 1.0);
    EXPECT_NEAR(last - first + 1, 7, 1);

    // A cross 0.6 em wide on a narrow ink box at the left edge: its centre
    // would lie left of the cell, so it starts at the cell's edge and keeps
    // its width (0.6 em at 64 texels an em).
    const Field cross = make(jobFor(outlinetest::kFixtureFont, U'+', {0, 2, 2, 14}, true));
    int row = 0;
    while (row < cross.height && cross.insideSpan(row).second - cross.insideSpan(row).first < 20) {
        ++row;
    }
    ASSERT_LT(row, cross.height) << "no row holds the cross's bar";
    EXPECT_EQ(cross.insideSpan(row).first, 0);
    EXPECT_NEAR(cross.insideSpan(row).second + 1, 38, 1);
}

}  // namespace
