/*
 * Tests TextureFeedback, which remembers the VRAM pixels drawn since the texture page was last set
 * and says whether a textured primitive's texels overlap them, and VramBitmap, the pixel map
 * beneath it. For feedback the call order is texturePage, then written for each drawn rectangle,
 * then overlapsSampled. A later texturePage call clears both the drawn pixels and the state left
 * by invalidateAll. Rectangles are x0, y0, x1, y1 with exclusive ends, so {600, 4, 601, 5} is the
 * single pixel at column 600, row 4. The bitmap tests check that its rectangle list and painted
 * bits answer, save and clear the same way.
 */
#include "psx/present/record/TextureFeedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "psx/present/record/RecordGeometry.h"
#include "support/record_entries.h"

namespace {

using psx::gpu::ColumnRun;
using psx::gpu::RecordRect;
using psx::gpu::TextureFeedback;
using psx::gpu::VramBitmap;
using psx::present::DrawPrimitive;
using psx::present::RecordDrawState;

// A 16x16 textured sprite at (0, 0) sampling texels from (u, v) of a 15-bit
// page at (pageX, 0), drawn in an area that covers VRAM.
DrawPrimitive sprite(int u, int v, int pageX) {
    DrawPrimitive p = testsupport::sprite(0, 0, 16, 16);
    p.textured = true;
    // Only vertex 0's u and v are set, so the sprite's 16 texels run from that corner.
    p.vertices[0].u = static_cast<std::uint8_t>(u);
    p.vertices[0].v = static_cast<std::uint8_t>(v);
    // At 15-bit depth each texel is one VRAM column, so texel u lies at column pageX + u. For page
    // 512 and u 80, the texels cover columns 592-607, which include the written column 600.
    p.state.texPageX = pageX;
    p.state.textureDepth = psx::present::TextureDepth::bits15;
    return p;
}

TEST(TextureFeedback, ASpriteSamplesWhatWasDrawnUnderItsTexels) {
    TextureFeedback feedback;
    feedback.texturePage(sprite(0, 0, 512).state, false);
    feedback.written({600, 4, 601, 5});
    EXPECT_FALSE(feedback.overlapsSampled(sprite(100, 0, 512))) << "texels 100-115 are columns 612-627";
    EXPECT_TRUE(feedback.overlapsSampled(sprite(80, 0, 512)));
    EXPECT_FALSE(feedback.overlapsSampled(sprite(80, 5, 512))) << "rows 5-20 miss row 4";

    DrawPrimitive windowed = sprite(80, 5, 512);
    windowed.state.windowMaskY = 1;
    EXPECT_TRUE(feedback.overlapsSampled(windowed)) << "a window samples the whole 256 rows";

    feedback.texturePage(sprite(0, 0, 576).state, false);
    EXPECT_FALSE(feedback.overlapsSampled(sprite(24, 0, 512))) << "a page change forgets what was drawn";
}

TEST(TextureFeedback, APageInTheLowerHalfSamplesItsOwnRows) {
    TextureFeedback feedback;
    DrawPrimitive lower = sprite(80, 44, 512);
    lower.state.texPageY = 256;
    feedback.texturePage(lower.state, false);
    feedback.written({600, 44, 601, 45});
    EXPECT_FALSE(feedback.overlapsSampled(lower)) << "row 44 lies in the upper page";
    feedback.written({600, 300, 601, 301});
    EXPECT_TRUE(feedback.overlapsSampled(lower)) << "texel rows 44-59 are VRAM rows 300-315";
    // With v at 45 the sampled rows are 301-316, which miss the written row 300.
    lower.vertices[0].v = 45;
    EXPECT_FALSE(feedback.overlapsSampled(lower));
}

TEST(TextureFeedback, RunsPastTheRightEdgeWrapToColumnZero) {
    TextureFeedback feedback;
    feedback.written({2, 0, 3, 1});
    // On row 0, columns 1000-1029 wrap to 1024-1029, which become columns 0-5 and include the
    // marked column 2. A run ending at 1026 wraps only to columns 0-1 and misses it, so the run's
    // end is exclusive.
    EXPECT_TRUE(feedback.testWrapped(0, ColumnRun{1000, 1030}));
    EXPECT_FALSE(feedback.testWrapped(0, ColumnRun{1000, 1026}));
    EXPECT_TRUE(feedback.overlapsSampled(sprite(250, 0, 768 + 4))) << "texels 250-255 reach columns 1,026-1,031";
}

TEST(TextureFeedback, InvalidatingAllMakesEverySampleDrawnUntilThePageChanges) {
    TextureFeedback feedback;
    feedback.invalidateAll();
    EXPECT_TRUE(feedback.overlapsSampled(sprite(0, 200, 320)));
    // Setting a page clears the all-drawn state, so rows 200-215 of page 320 no longer count as
    // drawn.
    feedback.texturePage(sprite(0, 0, 320).state, false);
    EXPECT_FALSE(feedback.overlapsSampled(sprite(0, 200, 320)));
}

TEST(TextureFeedback, SavesItsMapAndPageAndLoadsThemBack) {
    TextureFeedback feedback;
    RecordDrawState page{};
    page.texPageX = 192;
    page.texPageY = 256;
    page.textureDepth = psx::present::TextureDepth::bits8;
    feedback.texturePage(page, true);
    feedback.written({10, 300, 20, 310});
    psx::platform::BlobWriter writer;
    feedback.save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();
    // This byte count is fixed by the encoding, so any change to what save writes must update it.
    EXPECT_EQ(bytes.size(), 65'618u);

    TextureFeedback loaded;
    psx::platform::BlobReader reader(bytes);
    ASSERT_TRUE(loaded.load(reader));
    psx::platform::BlobWriter again;
    loaded.save(again);
    // The reloaded map saves byte for byte the same, so load restores every field that save
    // writes.
    EXPECT_EQ(again.take(), bytes);

    std::vector<std::uint8_t> wrongSize = bytes;
    // Changing the leading byte makes load refuse the data, and so does cutting off the last byte.
    wrongSize[0] = 0xFF;
    psx::platform::BlobReader wrong(wrongSize);
    EXPECT_FALSE(loaded.load(wrong));
    psx::platform::BlobReader cut(std::span<const std::uint8_t>(bytes).first(bytes.size() - 1));
    EXPECT_FALSE(loaded.load(cut));
}

// Rectangles on and across the edges of the bitmap's 64-column words and
// 64-row groups: exactly their pixels are set, and a clear leaves nothing.
TEST(VramBitmap, AMarkSetsExactlyItsPixels) {
    struct Rect {
        std::int32_t x0, y0, x1, y1;
    };
    for (const Rect r : {Rect{3, 5, 9, 6}, Rect{60, 0, 70, 2}, Rect{0, 100, 64, 101}, Rect{63, 63, 193, 65},
                         Rect{1000, 510, 1024, 512}, Rect{0, 7, 1024, 8}}) {
        SCOPED_TRACE(::testing::Message() << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1);
        VramBitmap map;
        map.mark(r.x0, r.y0, r.x1, r.y1);
        // The scan runs from one row above the rectangle to one row below, clamped to the bitmap,
        // so marks spilling into a neighbouring row are caught without leaving range.
        for (std::int32_t y = std::max(r.y0 - 1, 0); y < std::min(r.y1 + 1, VramBitmap::kHeight); ++y) {
            for (std::int32_t x = 0; x < VramBitmap::kWidth; ++x) {
                const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                // The column range is half-open, so x to x + 1 tests one pixel.
                ASSERT_EQ(map.any(y, x, x + 1), inside) << "column " << x << " of row " << y;
            }
        }
        // Row ranges are half-open too, so 0 to y0 and y1 to kHeight exclude exactly the
        // rectangle's rows.
        EXPECT_TRUE(map.anyRowMarked(r.y0, r.y1));
        EXPECT_FALSE(map.anyRowMarked(0, r.y0));
        EXPECT_FALSE(map.anyRowMarked(r.y1, VramBitmap::kHeight));
        map.clear();
        EXPECT_FALSE(map.anyRowMarked(0, VramBitmap::kHeight));
        EXPECT_FALSE(map.any(r.y0, 0, VramBitmap::kWidth));
    }
}

// A few marks are kept as rectangles and many are painted into the bits:
// both must answer, save and clear alike. The second map marks each
// rectangle ten times, so the first one is only listed when the list
// overflows and is painted.
TEST(VramBitmap, FewAndManyMarksAnswerSaveAndClearAlike) {
    const auto saved = [](const VramBitmap& map) {
        psx::platform::BlobWriter writer;
        map.save(writer);
        return writer.take();
    };
    const std::vector<std::uint8_t> empty = saved(VramBitmap{});
    const std::array<RecordRect, 3> rects = {RecordRect{10, 3, 20, 4}, RecordRect{900, 3, 1000, 40},
                                             RecordRect{60, 200, 700, 203}};
    VramBitmap few;
    VramBitmap many;
    // The second round checks that clear resets both the list and the painted bits, so marking
    // again answers as before.
    for (int round = 0; round < 2; ++round) {
        for (const RecordRect& r : rects) {
            few.mark(r.x0, r.y0, r.x1, r.y1);
        }
        for (const RecordRect& r : rects) {
            for (int repeat = 0; repeat < 10; ++repeat) {
                many.mark(r.x0, r.y0, r.x1, r.y1);
            }
        }
        for (const VramBitmap* map : {&few, &many}) {
            EXPECT_TRUE(map->any(3, 19, 20));
            EXPECT_FALSE(map->any(3, 20, 900));
            // The rectangle from row 3 to 40 covers rows 3-39, so row 39 is marked and row 40 is
            // not.
            EXPECT_TRUE(map->any(39, 0, VramBitmap::kWidth));
            EXPECT_FALSE(map->any(40, 0, VramBitmap::kWidth));
            EXPECT_TRUE(map->any(202, 699, 700));
            EXPECT_FALSE(map->any(203, 0, VramBitmap::kWidth));
            EXPECT_TRUE(map->anyRowMarked(202, 300));
            EXPECT_FALSE(map->anyRowMarked(40, 200));
            // Rectangles of many rows and words, between and across the marks.
            EXPECT_FALSE(map->anyIn(20, 3, 900, 40));
            EXPECT_TRUE(map->anyIn(0, 4, VramBitmap::kWidth, 200));
            EXPECT_FALSE(map->anyIn(0, 40, VramBitmap::kWidth, 200));
            EXPECT_TRUE(map->anyIn(100, 0, 200, VramBitmap::kHeight));
            EXPECT_FALSE(map->anyIn(701, 41, 899, VramBitmap::kHeight));
        }
        // Equal bytes show the saved form depends only on which pixels are marked, not on how the
        // marks were kept.
        EXPECT_EQ(saved(few), saved(many));
        few.clear();
        many.clear();
        EXPECT_EQ(saved(few), empty);
        EXPECT_EQ(saved(many), empty);
    }

    many.setAll();
    const std::vector<std::uint8_t> full = saved(many);
    VramBitmap loaded;
    // This earlier mark must not survive, because load replaces the whole map.
    loaded.mark(1, 1, 2, 2);
    psx::platform::BlobReader reader(full);
    ASSERT_TRUE(loaded.load(reader));
    // This is the last pixel, at row 511 and column 1023.
    EXPECT_TRUE(loaded.any(511, 1023, 1024));
    loaded.clear();
    // Clearing a loaded map gives the empty map's bytes, so load leaves no state that clear
    // misses.
    EXPECT_EQ(saved(loaded), empty);
}

}  // namespace
