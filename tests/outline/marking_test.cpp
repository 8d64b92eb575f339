// Glyph primitives of a sealed record marked with their outline font, and
// the glyph cells they cover handed to the outline text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "OutlineFixture.h"
#include "psx/input/GlyphSet.h"
#include "psx/present/outline/GlyphMarking.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/outline/OutlineTextBuilder.h"

namespace {

using outlinetest::ScriptedMaker;
using psx::present::DrawPrimitive;
using psx::present::OutlineFont;
using psx::present::OutlineFontGlyph;
using psx::present::OutlineText;
using psx::present::PrimitiveKind;
using psx::present::RecordEntry;

// The only address the PacketFonts table maps to font 0; kOtherPacket is absent from the table, so
// a primitive carrying it gets no font.
constexpr std::uint32_t kGlyphPacket = 0x80012340;
constexpr std::uint32_t kOtherPacket = 0x80012380;
constexpr std::int32_t kFontX = 512;  // halfwords: texel 2048 of a four-bit page
constexpr std::int32_t kFontY = 256;

// Three six-by-eight cells in a row at the origin of the font's page.
constexpr OutlineFontGlyph kCells[] = {
    {.x = 0, .y = 0, .width = 6, .height = 8, .codePoint = 'I'},
    {.x = 6, .y = 0, .width = 6, .height = 8, .codePoint = '+'},
    {.x = 12, .y = 0, .width = 6, .height = 8, .codePoint = '^'},
};
// Font 0 of the tests. Its page is the one sprite() puts on every primitive, so unless a case
// moves the page, the primitives sample this font's cells.
const OutlineFont kFont{.vramX = kFontX, .vramY = kFontY, .depth = 0, .glyphs = kCells, .file = "fixture.ttf"};

// Stands in for the title's glyph table. A packet address found in the map yields its font index,
// and any other address yields nullopt.
struct PacketFonts final : psx::present::OutlineGlyphs {
    std::optional<std::uint8_t> fontFor(std::uint32_t packetAddress) const override {
        const auto found = fonts.find(packetAddress);
        return found == fonts.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::uint32_t, std::uint8_t> fonts{{kGlyphPacket, 0}};
};

// A textured sprite of the font's page reading texels [u, u + width) × [v, v + height).
DrawPrimitive sprite(int u, int v, int width, int height, std::uint32_t packet = kGlyphPacket) {
    // The u and v truncate to eight bits through the casts. The page and the packet tie the
    // primitive to kFont and to the table.
    DrawPrimitive primitive;
    primitive.kind = PrimitiveKind::sprite;
    primitive.vertexCount = 1;
    primitive.textured = true;
    primitive.width = width;
    primitive.height = height;
    primitive.vertices[0].u = static_cast<std::uint8_t>(u);
    primitive.vertices[0].v = static_cast<std::uint8_t>(v);
    primitive.state.texPageX = kFontX;
    primitive.state.texPageY = kFontY;
    primitive.packetAddress = packet;
    return primitive;
}

// A textured quad whose texel corners are (u0, v0) and (u1, v1).
DrawPrimitive quad(int u0, int v0, int u1, int v1) {
    // Starts from a zero-sized sprite so the page, packet and texturing match. The vertices go
    // top-left, top-right, bottom-left, bottom-right.
    DrawPrimitive primitive = sprite(0, 0, 0, 0);
    primitive.kind = PrimitiveKind::polygon;
    primitive.vertexCount = 4;
    const int us[] = {u0, u1, u0, u1};
    const int vs[] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        primitive.vertices[i].u = static_cast<std::uint8_t>(us[i]);
        primitive.vertices[i].v = static_cast<std::uint8_t>(vs[i]);
    }
    return primitive;
}

class GlyphMarking : public ::testing::Test {
protected:
    // Every call shares the fixture's text, VRAM, glyph set and marks, so a later call sees what
    // earlier ones left in marks.
    void mark(std::vector<RecordEntry>& entries, std::span<const OutlineFont> fonts, const PacketFonts* table) {
        psx::present::markGlyphs(fonts, table, entries, text, vram.halfwords(), glyphSet, marks);
    }
    // The builder's per-cell flags for font 0, in kCells order: I, + and ^.
    std::vector<bool> seen() const { return text.builder().font(0).seen; }

    std::shared_ptr<ScriptedMaker::Script> script = std::make_shared<ScriptedMaker::Script>();
    OutlineText text{std::make_unique<ScriptedMaker>(script)};
    outlinetest::Vram vram;
    psx::input::GlyphSet glyphSet;
    psx::present::GlyphMarks marks;  // kept across frames, as the presenter keeps it
    PacketFonts table;
};

// The first pass has a table but no fonts, and the second has fonts but a null table. Either way
// the preset font 3 survives, even on the untextured copy, and the builder is never laid out.
TEST_F(GlyphMarking, WithoutFontsOrAGlyphTableRecordsStayAsTheyAreAndNothingIsBuilt) {
    DrawPrimitive marked = sprite(0, 0, 6, 8);
    marked.outlineFont = 3;
    DrawPrimitive untextured = marked;
    untextured.textured = false;
    for (const bool withFonts : {false, true}) {
        std::vector<RecordEntry> entries{marked, untextured};
        mark(entries, withFonts ? std::span(&kFont, 1) : std::span<const OutlineFont>{}, withFonts ? nullptr : &table);
        EXPECT_EQ(std::get<DrawPrimitive>(entries[0]).outlineFont, 3);
        EXPECT_EQ(std::get<DrawPrimitive>(entries[1]).outlineFont, 3);
    }
    EXPECT_EQ(text.builder().epoch(), 0u) << "never laid out";
    EXPECT_EQ(text.atlas(), nullptr);
}

// Both preset fonts are cleared because one primitive is untextured and the other's packet is
// unknown. The VramFill is a non-primitive entry riding in the same list.
TEST_F(GlyphMarking, TexturedPrimitivesTakeTheirPacketsFontAndUntexturedOnesNone) {
    DrawPrimitive untextured = sprite(0, 0, 6, 8);
    untextured.textured = false;
    untextured.outlineFont = 0;
    DrawPrimitive elsewhere = sprite(0, 0, 6, 8, kOtherPacket);
    elsewhere.outlineFont = 0;
    std::vector<RecordEntry> entries{untextured, elsewhere, sprite(0, 0, 6, 8), psx::present::VramFill{}};
    mark(entries, std::span(&kFont, 1), &table);
    EXPECT_EQ(std::get<DrawPrimitive>(entries[0]).outlineFont, std::nullopt);
    EXPECT_EQ(std::get<DrawPrimitive>(entries[1]).outlineFont, std::nullopt);
    EXPECT_EQ(std::get<DrawPrimitive>(entries[2]).outlineFont, 0);
}

// A sprite at u 6, width 6, reads texels 6 to 11, only cell 1. Width 7 reaches texel 12, the first
// of cell 2. A quad's far corner at u 12 does not reach cell 2, but 13 does. The window mask marks
// all three cells, and a page 64 halfwords over reads none.
TEST_F(GlyphMarking, AGlyphIsMarkedWhereThePrimitiveSamplesItsCell) {
    struct Case {
        const char* what;
        DrawPrimitive primitive;
        std::vector<bool> marked;
    };
    DrawPrimitive windowed = sprite(0, 0, 1, 1);
    windowed.state.windowMaskX = 1;
    DrawPrimitive nextPage = sprite(6, 0, 6, 8);
    nextPage.state.texPageX = kFontX + 64;
    const Case cases[] = {
        {"a sprite on one cell", sprite(6, 0, 6, 8), {false, true, false}},
        {"a sprite one texel into the next", sprite(6, 0, 7, 8), {false, true, true}},
        {"a quad reaching the next cell's edge", quad(6, 0, 12, 8), {false, true, false}},
        {"a quad one texel into it", quad(6, 0, 13, 8), {false, true, true}},
        {"a texture window", windowed, {true, true, true}},
        {"the next texture page", nextPage, {}},  // no glyph read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh script and text per case, so each case's epoch and seen flags start from
        // nothing.
        auto cased = std::make_shared<ScriptedMaker::Script>();
        OutlineText own(std::make_unique<ScriptedMaker>(cased));
        std::vector<RecordEntry> entries{c.primitive};
        // The fixture's marks go from case to case: no case sees another's.
        psx::present::markGlyphs(std::span(&kFont, 1), &table, entries, own, vram.halfwords(), glyphSet, marks);
        // Holds even for the next-page case, whose seen vector stays empty.
        EXPECT_EQ(own.builder().epoch(), 1u) << "a primitive naming a font drives the builder";
        EXPECT_EQ(own.builder().font(0).seen, c.marked);
    }
}

TEST_F(GlyphMarking, APrimitiveNamingAFontButCoveringNoCellStillLandsFields) {
    // Only cell 1 gets ink, so the first frame's sprite over it starts exactly one field.
    vram.paint(kFont, kCells[1], {"......", "..11..", "..11.."});
    std::vector<RecordEntry> first{sprite(6, 0, 6, 8)};
    mark(first, std::span(&kFont, 1), &table);
    ASSERT_TRUE(outlinetest::waitFinished(text, 1));
    ASSERT_NE(text.atlas(), nullptr);
    const std::uint64_t generation = text.atlas()->generation;

    // This sprite reads texels 100 to 103, outside every cell. Naming font 0 is still enough for
    // this frame to advance the atlas one generation, while landed stays at the one painted glyph.
    std::vector<RecordEntry> second{sprite(100, 100, 4, 4)};
    mark(second, std::span(&kFont, 1), &table);
    EXPECT_EQ(text.atlas()->generation, generation + 1);
    EXPECT_EQ(text.builder().font(0).landed.size(), 1u);
}

}  // namespace
