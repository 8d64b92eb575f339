// The outline atlas as the builder keeps it, over fields a test scripts:
// its layout, which glyphs are asked and when, what lands, and the index
// texels that tell the record shader where each glyph's field lies.
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>

#include <array>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "OutlineFixture.h"
#include "psx/input/GlyphSet.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/outline/OutlineTextBuilder.h"
#include "support/log_capture.h"

namespace {

using outlinetest::ScriptedMaker;
using psx::input::PadFamily;
using psx::present::FieldJob;
using psx::present::GlyphMarks;
using psx::present::OutlineAtlas;
using psx::present::OutlineFont;
using psx::present::OutlineFontGlyph;
using psx::present::OutlineText;

// Button bits as glyph cells carry them; the button test expects the atlas to list them in cell
// order.
constexpr std::uint16_t kTriangle = 1u << 12;
constexpr std::uint16_t kCross = 1u << 14;

// Six-by-eight cells in a row: three characters, a blank, a cross that
// keeps its bitmap on a PlayStation pad, a glyph of no character, one the
// outline font lacks and a triangle.
constexpr OutlineFontGlyph kRow[] = {
    {.x = 0, .y = 0, .width = 6, .height = 8, .codePoint = 'I'},
    {.x = 6, .y = 0, .width = 6, .height = 8, .codePoint = '+'},
    {.x = 12, .y = 0, .width = 6, .height = 8, .codePoint = '^'},
    {.x = 18, .y = 0, .width = 6, .height = 8, .codePoint = 'B'},
    {.x = 24, .y = 0, .width = 6, .height = 8, .button = kCross, .nativeOnPlayStation = true},
    {.x = 30, .y = 0, .width = 6, .height = 8, .codePoint = 0},
    {.x = 36, .y = 0, .width = 6, .height = 8, .codePoint = 'M'},
    {.x = 42, .y = 0, .width = 6, .height = 8, .button = kTriangle},
};
// Indices into kRow that the tests use by role.
constexpr std::size_t kBlank = 3;
constexpr std::size_t kNoCharacter = 5;
constexpr std::size_t kMissing = 6;

// A 6×7 box of value 1 inside a one-texel clear border; in a cell its ink spans columns 1–4 and
// rows 1–5, which the first test reads back as the ink box (1, 1)–(5, 6), ends exclusive.
const std::vector<std::string> kBox = {"......", ".1111.", ".1111.", ".1111.", ".1111.", ".1111.", "......"};

class OutlineBuilder : public ::testing::Test {
protected:
    // A PlayStation pad makes the cross cell, which is native there, one that is not asked; every
    // cell but the blank is painted, so the blank has no ink.
    void SetUp() override {
        glyphSet.setFamily(PadFamily::playstation, SDL_GAMEPAD_TYPE_PS4);
        for (std::size_t glyph = 0; glyph < std::size(kRow); ++glyph) {
            if (glyph != kBlank) {
                vram.paint(row, kRow[glyph], kBox);
            }
        }
    }

    // Gives each font one false flag per glyph, then sets only the listed glyphs of one font.
    static GlyphMarks marking(std::span<const OutlineFont> fonts, std::initializer_list<std::size_t> glyphs,
                              std::size_t font = 0) {
        GlyphMarks marks;
        for (std::size_t f = 0; f < fonts.size(); ++f) {
            marks[f].assign(fonts[f].glyphs.size(), false);
        }
        for (std::size_t glyph : glyphs) {
            marks[font][glyph] = true;
        }
        return marks;
    }
    static GlyphMarks everyGlyph(std::span<const OutlineFont> fonts) {
        GlyphMarks marks;
        for (std::size_t f = 0; f < fonts.size(); ++f) {
            marks[f].assign(fonts[f].glyphs.size(), true);
        }
        return marks;
    }
    // Passes the fixture's VRAM and glyph set, so whatever vram.paint wrote before this call is
    // what the builder reads.
    void drew(std::span<const OutlineFont> fonts, const GlyphMarks& marks) {
        text.drew(fonts, marks, vram.halfwords(), glyphSet);
    }
    // Lands what the worker finished: a record that names the fonts and marks nothing.
    void land(std::span<const OutlineFont> fonts) { drew(fonts, marking(fonts, {})); }

    const OutlineAtlas& atlas() const { return text.builder().atlas(); }
    // The two index texels of a font's texel, at cell coordinates (x, y).
    std::array<std::uint8_t, 8> indexAt(const OutlineFont& font, std::size_t slot, int x, int y) const {
        // place.x counts texels while vramX counts halfwords, so vramX << (2 - depth) converts it;
        // rowOffset puts the font's rows in the index image, and each font texel has two RGBA
        // index texels side by side, which is why there are 8 bytes.
        const OutlineAtlas::Place& place = atlas().places[slot];
        const int column = x - (place.x - (font.vramX << (2 - font.depth)));
        const int line = place.rowOffset + y - (place.y - font.vramY);
        std::array<std::uint8_t, 8> texels{};
        // The row stride is two index texels per column of indexWidth, at four bytes each.
        const std::size_t at = (std::size_t(line) * 2 * atlas().indexWidth + 2 * column) * 4;
        std::copy_n(&atlas().indexPixels[at], 8, texels.begin());
        return texels;
    }
    std::array<std::uint8_t, 4> fieldAt(int x, int y) const {
        std::array<std::uint8_t, 4> texel{};
        // fieldPixels holds RGBA rows that are fieldWidth texels wide.
        std::copy_n(&atlas().fieldPixels[(std::size_t(y) * atlas().fieldWidth + x) * 4], 4, texel.begin());
        return texel;
    }
    std::vector<std::uint64_t> askedGlyphs() const {
        std::vector<std::uint64_t> glyphs;
        // job.glyph is the glyph's index within its font.
        for (const FieldJob& job : script->started()) {
            glyphs.push_back(job.glyph);
        }
        return glyphs;
    }

    std::shared_ptr<ScriptedMaker::Script> script = std::make_shared<ScriptedMaker::Script>();
    // text owns the maker, while the test keeps script to steer the maker and inspect it.
    OutlineText text{std::make_unique<ScriptedMaker>(script)};
    outlinetest::Vram vram;
    psx::input::GlyphSet glyphSet;
    // Halfword 512 at four bits is texel 2048, where the first place's x is expected.
    OutlineFont row{.vramX = 512, .vramY = 8, .depth = 0, .glyphs = kRow, .file = "fixture.ttf", .weight = 500};
    std::span<const OutlineFont> fonts{&row, 1};
};

TEST_F(OutlineBuilder, EveryInkedGlyphWithACharacterIsAskedOnceAndWhatTheFontLacksKeepsItsBitmap) {
    // 'M' is the cell at kMissing; the maker returns an empty field for it.
    script->missing = {'M'};
    testsupport::LogCapture log;
    EXPECT_EQ(text.atlas(), nullptr);
    drew(fonts, everyGlyph(fonts));
    // Five jobs finish (I, +, ^, M and the triangle), but M's field is empty.
    ASSERT_TRUE(outlinetest::waitFinished(text, 5));
    EXPECT_EQ(askedGlyphs(), (std::vector<std::uint64_t>{0, 1, 2, kMissing, 7}))
        << "not the blank, the glyph of no character or the cross drawn for this pad";
    const FieldJob first = script->started()[0];
    EXPECT_EQ(first.file, "fixture.ttf");
    EXPECT_EQ(first.weight, 500);
    // kBox's ink box, with the ends exclusive.
    EXPECT_EQ(first.key, (psx::present::FieldKey{.codePoint = 'I', .inkX0 = 1, .inkY0 = 1, .inkX1 = 5, .inkY1 = 6}));
    EXPECT_EQ(std::make_tuple(first.x, first.y, first.width, first.height), std::make_tuple(0, 0, 6, 8));
    // The first record builds atlas 1: all five glyphs asked, nothing landed yet.
    EXPECT_TRUE(log.contains("[outline] atlas 1: 1 fonts, 0 fields landed, 5 asked"));
    ASSERT_NE(text.atlas(), nullptr) << "stored bitmaps make the first atlas";

    // Lands only what finished: four fields, because M's empty result is not counted.
    land(fonts);
    EXPECT_TRUE(log.contains("[outline] atlas 2: 1 fonts, 4 fields landed, 0 asked"));
    // The first texel of I's ink reads 255 in byte 3 once its field has landed; the cell without a
    // field and the cell without a character stay all zero.
    EXPECT_EQ(indexAt(row, 0, 1, 1)[3], 255);
    EXPECT_EQ(indexAt(row, 0, kRow[kMissing].x + 1, 1), (std::array<std::uint8_t, 8>{})) << "keeps its bitmap";
    EXPECT_EQ(indexAt(row, 0, kRow[kNoCharacter].x + 1, 1), (std::array<std::uint8_t, 8>{}));

    // Unchanged bitmaps ask nothing again, and a record with no new work builds no third atlas.
    drew(fonts, everyGlyph(fonts));
    land(fonts);
    EXPECT_EQ(script->started().size(), 5u) << "the same bitmaps ask nothing again";
    EXPECT_FALSE(log.contains("atlas 3"));

    // Clears M's top rows and leaves one texel in row 2; kBox's rows 3–5 remain, so the top of the
    // ink box moves from 1 to 2.
    vram.paint(row, kRow[kMissing], {"......", "......", "...1.."});
    drew(fonts, marking(fonts, {kMissing}));
    ASSERT_TRUE(script->waitStarted(6));
    EXPECT_EQ(askedGlyphs().back(), kMissing) << "a new ink box is a new key";
}

TEST_F(OutlineBuilder, AResultForABitmapThatChangedInFlightIsDroppedAndTheNewKeyAsked) {
    // Holding keeps the worker inside the first job, so the bitmap can change while that job is in
    // flight.
    script->hold();
    drew(fonts, marking(fonts, {0}));
    ASSERT_TRUE(script->waitStarted(1));
    // All eight rows are repainted: the ink now spans columns 2–3 and rows 2–3, which gives inkX0
    // 2 and inkY1 4.
    vram.paint(row, kRow[0], {"......", "......", "..11..", "..11..", "......", "......", "......", "......"});
    drew(fonts, marking(fonts, {0}));
    script->release();
    // Two jobs finish: the one for the old bitmap and the one for the new key.
    ASSERT_TRUE(outlinetest::waitFinished(text, 2));
    const std::vector<FieldJob> jobs = script->started();
    EXPECT_EQ(jobs[1].key.inkX0, 2);
    EXPECT_EQ(jobs[1].key.inkY1, 4);

    testsupport::LogCapture log;
    land(fonts);
    // The two drew calls built atlases 1 and 2; only the field whose key still matches lands, and
    // nothing is left pending.
    EXPECT_TRUE(log.contains("[outline] atlas 3: 1 fonts, 1 fields landed, 0 asked"));
    EXPECT_EQ(text.builder().font(0).landed.at(0).key, jobs[1].key);
    EXPECT_TRUE(text.builder().font(0).pending.empty());
}

TEST_F(OutlineBuilder, MovingAFontsCellsLaysOutAgainAsksAnewAndDropsTheOldLayoutsQueuedJobs) {
    script->hold();
    drew(fonts, marking(fonts, {0, 1, 2}));
    ASSERT_TRUE(script->waitStarted(1));
    // One job runs held while two wait in the queue, all of epoch 1.
    EXPECT_EQ(text.builder().worker().queued(), 2u);
    EXPECT_EQ(text.builder().epoch(), 1u);

    // Moving the font's rows is a new layout; the cells are repainted at the new place, so their
    // ink is unchanged.
    OutlineFont moved = row;
    moved.vramY = 40;
    for (std::size_t glyph : {0, 1, 2}) {
        vram.paint(moved, kRow[glyph], kBox);
    }
    const std::span<const OutlineFont> movedFonts{&moved, 1};
    drew(movedFonts, marking(movedFonts, {0, 1, 2}));
    // The new layout raises the epoch to 2 and swaps the two queued jobs for three new ones, while
    // the job in flight runs on.
    EXPECT_EQ(text.builder().epoch(), 2u);
    EXPECT_EQ(text.builder().worker().queued(), 3u) << "the old layout's two queued jobs are gone";
    EXPECT_EQ(atlas().places[0].y, 40);

    script->release();
    // Four jobs finish: the old one in flight plus three of epoch 2, and only those three land.
    ASSERT_TRUE(outlinetest::waitFinished(text, 4));
    testsupport::LogCapture log;
    land(movedFonts);
    EXPECT_TRUE(log.contains("[outline] atlas 3: 1 fonts, 3 fields landed, 0 asked"))
        << "the old layout's field in flight is dropped";
    const std::vector<FieldJob> jobs = script->started();
    for (std::size_t job = 1; job < jobs.size(); ++job) {
        EXPECT_EQ(jobs[job].epoch, 2u);
    }
}

TEST_F(OutlineBuilder, DestroyingTheTextWithJobsQueuedJoinsItsWorkerWithoutServingThem) {
    auto held = std::make_shared<ScriptedMaker::Script>();
    held->hold();
    auto own = std::make_unique<OutlineText>(std::make_unique<ScriptedMaker>(held));
    own->drew(fonts, marking(fonts, {0, 1, 2}), vram.halfwords(), glyphSet);
    ASSERT_TRUE(held->waitStarted(1));
    // Destruction runs on another thread, because it blocks joining a worker that is held inside
    // its first job.
    std::thread destroyer([&] { own.reset(); });
    // The worker finishes the field it holds once the destructor has asked it to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held->release();
    destroyer.join();
    // Only the held job ever started; the two queued behind it were never served.
    EXPECT_EQ(held->started().size(), 1u);
}

TEST_F(OutlineBuilder, ButtonGlyphsFollowThePadFamilyAndItsFaceColours) {
    struct Case {
        PadFamily family;
        int sdlType;
        std::vector<std::uint64_t> asked;
        std::uint16_t crossFace;
    };
    // On PlayStation only the triangle (cell 7) is asked, because the cross is native there; Xbox
    // and keyboard ask both. Only Xbox expects a cross face colour, three byte channels cut to
    // five bits each and packed at bits 0, 5 and 10.
    const Case cases[] = {
        {PadFamily::playstation, SDL_GAMEPAD_TYPE_PS4, {7}, 0},
        {PadFamily::xbox, SDL_GAMEPAD_TYPE_XBOXONE, {4, 7}, (0x5C >> 3) | (0xB8 >> 3) << 5 | (0x3C >> 3) << 10},
        {PadFamily::keyboard, SDL_GAMEPAD_TYPE_UNKNOWN, {4, 7}, 0},
    };
    // Just the two button cells, so glyph 0 is the cross and glyph 1 the triangle; asked maps them
    // back to kRow's 4 and 7.
    constexpr OutlineFontGlyph kButtons[] = {kRow[4], kRow[7]};
    OutlineFont buttons = row;
    buttons.glyphs = kButtons;
    const std::span<const OutlineFont> buttonFonts{&buttons, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(psx::input::padFamilyName(c.family));
        auto cased = std::make_shared<ScriptedMaker::Script>();
        OutlineText own(std::make_unique<ScriptedMaker>(cased));
        glyphSet.setFamily(c.family, c.sdlType);
        own.drew(buttonFonts, everyGlyph(buttonFonts), vram.halfwords(), glyphSet);
        std::vector<std::uint64_t> asked;
        // pending is read straight after drew, before the worker can finish anything.
        for (const auto& [glyph, key] : own.builder().font(0).pending) {
            asked.push_back(glyph == 0 ? 4 : 7);
        }
        EXPECT_EQ(asked, c.asked);
        ASSERT_TRUE(cased->waitStarted(c.asked.size()));
        for (const FieldJob& job : cased->started()) {
            EXPECT_EQ(job.file, "promptfont.ttf");
            EXPECT_EQ(job.key.face, psx::present::FieldKey::kPromptFace);
            EXPECT_EQ(job.weight, 0);
            // Button glyphs come from the prompt font at weight 0, with the code point that the
            // glyph set gives for this family's button.
            EXPECT_EQ(job.key.codePoint, static_cast<std::int32_t>(*glyphSet.glyph(kButtons[job.glyph].button)));
        }
        const OutlineAtlas& buttonAtlas = *own.atlas();
        // Button bits in cell order, zero-filled to four slots, so the face colour of slot 2 is 0.
        EXPECT_EQ(buttonAtlas.buttons, (std::array<std::uint16_t, 4>{kCross, kTriangle, 0, 0}));
        const std::array<std::uint16_t, 4> faces = psx::present::buttonFaceColours(buttonAtlas, glyphSet);
        EXPECT_EQ(faces[0], c.crossFace);
        EXPECT_EQ(faces[2], 0);
    }
}

// Two fonts laid out by hand: eighty four-bit cells that fill one shelf of
// the field image and begin a second, then two eight-bit cells with an
// outline colour.
TEST_F(OutlineBuilder, LayoutPacksTilesOnShelvesAndIndexesEachTexelWithItsColoursAndField) {
    // Forty cells across in each of two VRAM rows, so the font's place is 240 by 16 texels.
    std::vector<OutlineFontGlyph> cells;
    for (int k = 0; k < 80; ++k) {
        cells.push_back({.x = std::uint16_t(6 * (k % 40)),
                         .y = std::uint16_t(8 * (k / 40)),
                         .width = 6,
                         .height = 8,
                         .codePoint = 'I'});
    }
    // Value 7 in font 1's texels is its outline colour, not ink.
    constexpr std::int32_t kOutlineColour[] = {7};
    const OutlineFontGlyph wide[] = {
        {.x = 10, .y = 20, .width = 4, .height = 4, .codePoint = '+', .button = kCross},
        {.x = 0, .y = 0, .width = 2, .height = 2, .codePoint = '^'},
    };
    // Font 1 at eight bits starts at texel 640 × 2 = 1280; its cells reach x 14 and y 24, and its
    // index rows begin at rowOffset 16, under font 0's 16, so the index image is 240 by 40.
    const OutlineFont two[] = {
        {.vramX = 512, .vramY = 8, .depth = 0, .glyphs = cells, .file = "fixture.ttf"},
        {.vramX = 640,
         .vramY = 256,
         .depth = 1,
         .glyphs = wide,
         .file = "fixture.ttf",
         .outlineIndices = kOutlineColour},
    };
    vram.paint(two[0], cells[70], {"......", "..11..", "..11.."});
    vram.paint(two[1], wide[0], {"7777", "7337", "7337", "7777"});
    glyphSet.setFamily(PadFamily::xbox, SDL_GAMEPAD_TYPE_XBOXONE);

    GlyphMarks marks = marking(two, {70});
    marks[1][0] = true;
    drew(two, marks);
    // A tile is a field (24×32 for a 6×8 cell) plus a one-texel border, 26×34 in all: tile k of
    // the first shelf starts at 26k + 1, so tile 77 is at 2003. A tile 78 would run past 2048, so
    // it opens a second shelf at y 35, and two shelves make 68. Font 1's 16×16 field starts at 53
    // and the next at 53 + 18 = 71.
    EXPECT_EQ(atlas().fieldWidth, 2048);
    EXPECT_EQ(atlas().fieldHeight, 68) << "two shelves of 4 x 8 + 2";
    EXPECT_EQ(atlas().indexWidth, 240);
    EXPECT_EQ(atlas().indexHeight, 40);
    const auto placeOf = [&](std::size_t font) {
        const OutlineAtlas::Place& p = atlas().places[font];
        return std::array{p.x, p.y, p.width, p.height, p.rowOffset};
    };
    EXPECT_EQ(placeOf(0), (std::array{2048, 8, 240, 16, 0}));
    EXPECT_EQ(placeOf(1), (std::array{1280, 256, 14, 24, 16}));
    // The slot after the last font stays zero.
    EXPECT_EQ(placeOf(2), (std::array{0, 0, 0, 0, 0}));
    const auto tileOf = [&](std::size_t font, std::size_t glyph) {
        const auto& tile = text.builder().font(font).tiles[glyph];
        return std::pair{tile.x, tile.y};
    };
    EXPECT_EQ(tileOf(0, 1), std::pair(27, 1));
    EXPECT_EQ(tileOf(0, 77), std::pair(26 * 77 + 1, 1));
    EXPECT_EQ(tileOf(0, 78), std::pair(1, 35)) << "the shelf is full";
    EXPECT_EQ(tileOf(1, 0), std::pair(53, 35)) << "the packer runs on across fonts";
    EXPECT_EQ(tileOf(1, 1), std::pair(71, 35));

    ASSERT_TRUE(outlinetest::waitFinished(text, 2));
    land(two);
    // Font 0's glyph 70 at texel (2, 1) of its cell: fill 1, no outline, no
    // button; its field at tile (1821, 1) + 4 × (2, 1) = 0x0725, 5.
    EXPECT_EQ(indexAt(two[0], 0, 180 + 2, 8 + 1), (std::array<std::uint8_t, 8>{1, 0, 0, 255, 0x25, 0x07, 5, 0}));
    // Font 1's button glyph: fill 3 inside an outline of 7, button slot 1.
    EXPECT_EQ(indexAt(two[1], 1, 10 + 1, 20 + 2), (std::array<std::uint8_t, 8>{3, 7, 1, 255, 57, 0, 43, 0}));
    // Only glyph 70 of font 0 was marked, so cell 0 has no field.
    EXPECT_EQ(indexAt(two[0], 0, 0, 0), (std::array<std::uint8_t, 8>{})) << "a glyph without a field";
    const FieldJob outlinedJob = script->started()[1];
    // A font with outline colours sets outlined in its key, and the ring of 7s is not ink, which
    // leaves the 3s at (1, 1)–(3, 3).
    EXPECT_TRUE(outlinedJob.key.outlined);
    EXPECT_EQ((std::array{outlinedJob.key.inkX0, outlinedJob.key.inkY0, outlinedJob.key.inkX1, outlinedJob.key.inkY1}),
              (std::array{1, 1, 3, 3}))
        << "the outline's texels are no ink";

    // The field sits at its tile; its border repeats the edge texels.
    EXPECT_EQ(fieldAt(53 + 5, 35 + 6), (std::array<std::uint8_t, 4>{5, 6, 0, 0xAA}));
    // Column 52 lies left of the tile at 53 and repeats field column 0; 53 + 16 repeats column 15,
    // since the field is 16 wide.
    EXPECT_EQ(fieldAt(52, 35 + 6), (std::array<std::uint8_t, 4>{0, 6, 0, 0xAA}));
    EXPECT_EQ(fieldAt(53 + 16, 35 + 6), (std::array<std::uint8_t, 4>{15, 6, 0, 0xAA}));
    // The corners repeat the corner texels (0, 0) and (15, 15).
    EXPECT_EQ(fieldAt(52, 34), (std::array<std::uint8_t, 4>{0, 0, 0, 0xAA}));
    EXPECT_EQ(fieldAt(53 + 16, 35 + 16), (std::array<std::uint8_t, 4>{15, 15, 0, 0xAA}));
}

// A fifteen-bit font beside a four-bit one: its texels are colours the index
// map cannot name, so its glyphs keep their bitmaps while the other font's
// are outlined, and the layout says so once, however many records follow.
TEST_F(OutlineBuilder, AFifteenBitFontKeepsItsBitmapsAndIsReportedOnce) {
    const OutlineFontGlyph cells[] = {{.x = 0, .y = 0, .width = 6, .height = 8, .codePoint = 'I'}};
    // Depth 2 is one texel per halfword, so font 1's place starts at texel 700.
    const OutlineFont two[] = {
        {.vramX = 512, .vramY = 8, .depth = 0, .glyphs = cells, .file = "fixture.ttf"},
        {.vramX = 700, .vramY = 100, .depth = 2, .glyphs = cells, .file = "direct.ttf"},
    };
    vram.paint(two[0], cells[0], kBox);
    for (int y = 1; y < 6; ++y) {
        for (int x = 1; x < 5; ++x) {
            // The same box as kBox, but with a sixteen-bit value that paint's single hex digits
            // cannot write.
            vram.set(two[1], x, y, 0x7C1F);
        }
    }
    testsupport::LogCapture log;
    drew(two, everyGlyph(two));
    ASSERT_TRUE(outlinetest::waitFinished(text, 2)) << "both glyphs are asked: the fifteen-bit one's field lands too";
    land(two);
    // Two more records with the same fonts must not repeat the report.
    for (int record = 0; record < 2; ++record) {
        drew(two, everyGlyph(two));
        land(two);
    }
    EXPECT_EQ(log.count("font 1 (direct.ttf) has fifteen-bit texels, which the index map cannot name; its glyphs keep "
                        "their bitmaps"),
              1u);
    EXPECT_EQ(log.count("fifteen-bit"), 1u) << "the four-bit font is not reported";
    EXPECT_EQ(indexAt(two[0], 0, 1, 1)[3], 255) << "the four-bit font's glyph is outlined";
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Every texel of font 1's cell stays zero in its index slot.
            EXPECT_EQ(indexAt(two[1], 1, x, y), (std::array<std::uint8_t, 8>{}))
                << "keeps its bitmap at " << x << "," << y;
        }
    }
    EXPECT_EQ(atlas().places[1].x, 700) << "one texel a halfword";
}

TEST_F(OutlineBuilder, RowsWithoutInkTakeTheNearestInkedRowsIndicesTheUpperOnATie) {
    constexpr std::int32_t kOutlineColour[] = {7};
    const OutlineFontGlyph cells[] = {
        {.x = 0, .y = 0, .width = 6, .height = 6, .codePoint = 'I'},
        {.x = 6, .y = 0, .width = 6, .height = 3, .codePoint = '+'},
    };
    const OutlineFont font{
        .vramX = 512, .vramY = 8, .depth = 0, .glyphs = cells, .file = "fixture.ttf", .outlineIndices = kOutlineColour};
    // Only rows 1 and 3 have ink. Row 0 follows row 1, rows 4 and 5 follow row 3, and row 2, one
    // row from each, takes row 1's, the upper.
    vram.paint(font, cells[0], {"......", ".335..", "......", ".56...", "......", "......"});
    // A ring of outline colour 7 around fill 3, so every row indexes fill 3 with outline 7; glyph
    // 0 has no 7s and gets outline 0.
    vram.paint(font, cells[1], {".7777.", ".7337.", ".7777."});
    const std::span<const OutlineFont> fonts1{&font, 1};
    drew(fonts1, everyGlyph(fonts1));
    ASSERT_TRUE(outlinetest::waitFinished(text, 2));
    land(fonts1);
    // Column 0's fill for each row: rows 0–2 follow row 1, rows 3–5 follow row 3.
    const std::array<int, 6> fills{3, 3, 3, 5, 5, 5};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(indexAt(font, 0, 0, r)[0], fills[r]) << "row " << r;
        EXPECT_EQ(indexAt(font, 0, 0, r)[1], 0) << "row " << r;
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(indexAt(font, 0, 6, r)[0], 3) << "row " << r;
        EXPECT_EQ(indexAt(font, 0, 6, r)[1], 7) << "row " << r;
    }
}

}  // namespace
