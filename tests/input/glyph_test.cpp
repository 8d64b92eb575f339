/*
 * Checks how GlyphSet picks a pad family from SDL gamepad types or from keyboard use, and which
 * prompt glyph and face colour it returns for each pad button in each family. Each family change
 * bumps a generation counter that stays put when nothing changes. Glyphs are compared as exact
 * code points, and a failing case prints the button.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>

#include "config/knob_testing.h"
#include "psx/input/GlyphSet.h"
#include "psx/input/pad_buttons.h"

namespace {

using psx::input::GlyphSet;
using psx::input::PadFamily;
namespace button = psx::input::button;

TEST(GlyphSet, GamepadTypesChooseTheFamilyAndEachChangeBumpsTheGeneration) {
    GlyphSet glyphs;
    struct Case {
        int sdlType;
        PadFamily family;
    };
    // Types are noted in order, so each case checks the change from the previous family; an
    // unknown type falls back to the xbox family.
    for (const Case& c :
         {Case{SDL_GAMEPAD_TYPE_PS4, PadFamily::playstation}, Case{SDL_GAMEPAD_TYPE_PS3, PadFamily::playstation},
          Case{SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, PadFamily::nintendo},
          Case{SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, PadFamily::nintendo},
          Case{SDL_GAMEPAD_TYPE_XBOXONE, PadFamily::xbox}, Case{SDL_GAMEPAD_TYPE_UNKNOWN, PadFamily::xbox}}) {
        glyphs.noteGamepad(c.sdlType);
        EXPECT_EQ(glyphs.family(), c.family) << c.sdlType;
    }
    const std::uint32_t generation = glyphs.generation();
    // The loop's last case already noted the unknown type, so noting it again changes nothing.
    glyphs.noteGamepad(SDL_GAMEPAD_TYPE_UNKNOWN);
    EXPECT_EQ(glyphs.generation(), generation) << "no change, no new generation";

    // captureLines collects what is printed while the lambda runs; switching to the keyboard must
    // print exactly one line about the keyboard prompts.
    const auto lines = knobtesting::captureLines([&] { glyphs.noteKeyboard(); });
    EXPECT_EQ(glyphs.family(), PadFamily::keyboard);
    EXPECT_EQ(glyphs.sdlType(), SDL_GAMEPAD_TYPE_UNKNOWN) << "the keyboard keeps the last pad type";
    EXPECT_EQ(glyphs.generation(), generation + 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("button prompts show the keyboard glyphs"), std::string::npos) << lines[0];
}

TEST(GlyphSet, KeyboardGlyphsComeFromTheFirstKey) {
    // A fresh GlyphSet with no pad noted gives the keyboard glyphs; l3 has no keyboard glyph, so
    // glyph returns nullopt, and every keyboard button has face colour 0.
    GlyphSet glyphs;
    struct Case {
        std::uint16_t button;
        std::optional<char32_t> glyph;
    };
    for (const Case& c :
         {Case{button::cross, U'\uFF2B'}, Case{button::l1, U'\uFF31'}, Case{button::l2, U'\uFF11'},
          Case{button::r2, U'\uFF13'}, Case{button::start, U'\u242E'}, Case{button::up, U'\u23F6'},
          Case{button::left, U'\u23F4'}, Case{button::select, U'\u2450'}, Case{button::l3, std::nullopt}}) {
        EXPECT_EQ(glyphs.glyph(c.button), c.glyph) << c.button;
        EXPECT_EQ(glyphs.faceColour(c.button), 0u);
    }
}

// Noting a new pad type replaces the glyph table at once; only the xbox family gives face colours,
// and even there start gets 0.
TEST(GlyphSet, GamepadGlyphsFollowThePadTypesLabelsAndMenuButtons) {
    GlyphSet glyphs;
    glyphs.noteGamepad(SDL_GAMEPAD_TYPE_PS5);
    EXPECT_EQ(glyphs.glyph(button::cross), U'\u21E3');
    EXPECT_EQ(glyphs.glyph(button::triangle), U'\u21E1');
    EXPECT_EQ(glyphs.glyph(button::start), U'\u2208');
    EXPECT_EQ(glyphs.glyph(button::l2), U'\u21B2');
    EXPECT_EQ(glyphs.glyph(button::up), U'\u219F');
    EXPECT_EQ(glyphs.glyph(button::r3), U'\u21BB');
    EXPECT_EQ(glyphs.faceColour(button::cross), 0u) << "colours belong to the xbox family";

    glyphs.noteGamepad(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO);
    EXPECT_EQ(glyphs.glyph(button::l1), U'\u219C');
    EXPECT_EQ(glyphs.glyph(button::select), U'\u21FD');

    glyphs.noteGamepad(SDL_GAMEPAD_TYPE_XBOXONE);
    EXPECT_EQ(glyphs.glyph(button::cross), U'\u21D3');
    EXPECT_EQ(glyphs.glyph(button::square), U'\u21D0');
    EXPECT_EQ(glyphs.glyph(button::r2), U'\u2197');
    EXPECT_EQ(glyphs.faceColour(button::cross), 0x013CB85Cu);
    EXPECT_EQ(glyphs.faceColour(button::triangle), 0x011EC0F0u);
    EXPECT_EQ(glyphs.faceColour(button::start), 0u);
    EXPECT_EQ(psx::input::padFamilyName(glyphs.family()), "xbox");
}

}  // namespace
