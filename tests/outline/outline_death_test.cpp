// The stops of outline text: a title's declarations the atlas cannot hold,
// and a field worker that failed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "OutlineFixture.h"
#include "psx/input/GlyphSet.h"
#include "psx/present/outline/GlyphMarking.h"
#include "psx/present/outline/OutlineText.h"

namespace {

using outlinetest::ScriptedMaker;
using psx::present::DrawPrimitive;
using psx::present::GlyphMarks;
using psx::present::OutlineFont;
using psx::present::OutlineFontGlyph;
using psx::present::OutlineText;
using psx::present::RecordEntry;

// Maps every packet to font 2, which is out of range whenever fewer than three fonts are declared.
struct TwoFonts final : psx::present::OutlineGlyphs {
    std::optional<std::uint8_t> fontFor(std::uint32_t) const override { return 2; }
};

constexpr OutlineFontGlyph kCell[] = {{.x = 0, .y = 0, .width = 6, .height = 8, .codePoint = 'I'}};

// Builds its own text, a zeroed 1024 by 512 halfword VRAM and empty marks, so the stop happens
// inside the death test's child. The one primitive is textured and carries a packet that TwoFonts
// answers for.
void markOne(std::span<const OutlineFont> fonts) {
    OutlineText text(std::make_unique<ScriptedMaker>(std::make_shared<ScriptedMaker::Script>()));
    DrawPrimitive primitive;
    primitive.textured = true;
    primitive.packetAddress = 0x80012340;
    std::vector<RecordEntry> entries{primitive};
    const TwoFonts table;
    const std::vector<std::uint16_t> vram(1024 * 512);
    GlyphMarks marks;
    psx::present::markGlyphs(fonts, &table, entries, text, vram, psx::input::GlyphSet{}, marks);
}

// Calls drew directly with no marks, so any stop comes from laying out the declared fonts rather
// than from marking primitives.
void layOut(std::span<const OutlineFont> fonts) {
    OutlineText text(std::make_unique<ScriptedMaker>(std::make_shared<ScriptedMaker::Script>()));
    const std::vector<std::uint16_t> vram(1024 * 512);
    text.drew(fonts, GlyphMarks{}, vram, psx::input::GlyphSet{});
}

TEST(OutlineTextDeathTest, DeclarationsTheAtlasCannotHoldStopTheProgram) {
    const std::vector<OutlineFont> five(5, OutlineFont{.glyphs = kCell});
    EXPECT_DEATH(markOne(five), R"(\[outline:error\] a title names 5 fonts, more than 4)");
    // Only fonts 0 and 1 remain, so TwoFonts' font 2 is out of range.
    EXPECT_DEATH(markOne(std::span(five).first(2)), R"(\[outline:error\] packet 80012340 names font 2 of 2)");

    // Six button cells carry five distinct bits, since 1 appears twice, and the layout stops on
    // them.
    const OutlineFontGlyph buttons[] = {
        {.width = 1, .height = 1, .button = 1}, {.width = 1, .height = 1, .button = 2},
        {.width = 1, .height = 1, .button = 4}, {.width = 1, .height = 1, .button = 8},
        {.width = 1, .height = 1, .button = 1}, {.width = 1, .height = 1, .button = 16},
    };
    const OutlineFont buttonFont{.glyphs = buttons};
    EXPECT_DEATH(layOut(std::span(&buttonFont, 1)), R"(\[outline:error\] fonts name more than 4 buttons)");

    // Two cells 5,000 lines apart: a small field image, an index map too tall.
    const OutlineFontGlyph apart[] = {{.x = 0, .y = 0, .width = 1, .height = 1},
                                      {.x = 0, .y = 5000, .width = 1, .height = 1}};
    const OutlineFont tall[] = {{.glyphs = apart}, {.glyphs = apart}};
    EXPECT_DEATH(layOut(tall),
                 R"(\[outline:error\] fonts need a 2048x6 field atlas and a 2x10002 index map, past 8192 a side)");
}

// The script makes the worker fail. One painted cell, marked through marks[0], gives the worker a
// job. Up to 2000 further frames, 5 ms apart, give drew the chance to see the failure and stop
// with the script's reason.
TEST(OutlineTextDeathTest, AFailedFieldWorkerStopsTheProgramWithItsReason) {
    const auto failing = [] {
        auto script = std::make_shared<ScriptedMaker::Script>();
        script->failure = "the field maker broke";
        OutlineText text(std::make_unique<ScriptedMaker>(script));
        const OutlineFont font{.glyphs = kCell};
        outlinetest::Vram vram;
        vram.paint(font, kCell[0], {"......", "..11.."});
        GlyphMarks marks;
        marks[0] = {true};
        text.drew(std::span(&font, 1), marks, vram.halfwords(), psx::input::GlyphSet{});
        for (int i = 0; i < 2000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            text.drew(std::span(&font, 1), GlyphMarks{}, vram.halfwords(), psx::input::GlyphSet{});
        }
    };
    EXPECT_DEATH(failing(), R"(\[outline:error\] outline field worker failed: the field maker broke)");
}

}  // namespace
