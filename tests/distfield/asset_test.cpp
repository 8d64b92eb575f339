/*
 * Checks the font assets shipped with the program. FreeType reads each font file's family name to
 * confirm it holds the expected face, and each licence text is searched for a telling phrase. The
 * second test gathers every code point the prompts can use: the fixed list, plus whatever the
 * glyph set returns for the keyboard and for each SDL gamepad type. It then requires the prompt
 * font to outline each one with at least two contours.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>

#include <set>

#include "distfield/FontLoader.h"
#include "psx/input/GlyphSet.h"
#include "raster.h"
#include "support/files.h"

namespace {

using namespace distfield;

// Opens its own FreeType library for one lookup. Returns an empty string when the library or face
// fails to open or the face has no family name, so a missing file fails the comparison rather than
// the run.
std::string familyOf(const std::filesystem::path& path) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string family;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        family = face->family_name != nullptr ? face->family_name : "";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

TEST(Assets, FiraFontsLieUnderTheirAssetNamesWithTheirLicence) {
    const std::filesystem::path dir = fieldtest::assetDirectory();
    EXPECT_EQ(familyOf(dir / "FiraSans-Regular.ttf"), "Fira Sans");
    EXPECT_EQ(familyOf(dir / "FiraSans-Bold.ttf"), "Fira Sans");
    EXPECT_EQ(familyOf(dir / "FiraSansCondensed-Bold.ttf"), "Fira Sans Condensed");
    EXPECT_NE(testsupport::readText(dir / "FiraSans-OFL.txt").find("SIL Open Font License, Version 1.1"),
              std::string::npos);
    EXPECT_EQ(familyOf(dir / "promptfont.ttf"), "Orvanta Prompts");
    EXPECT_NE(testsupport::readText(dir / "promptfont-LICENSE.txt").find("Bitstream"), std::string::npos);
}

// Every code point the host input can ask the prompt font for.
std::set<char32_t> promptCodePoints() {
    std::set<char32_t> codes;
    for (char32_t c = 0xFF21; c <= 0xFF3A; ++c) {
        codes.insert(c);  // keys A to Z
    }
    for (char32_t c = 0xFF11; c <= 0xFF19; ++c) {
        codes.insert(c);  // keys 1 to 9
    }
    // Forty-two further code points. With the 26 letters and 9 digits, the set holds 77 only if
    // none repeats, which the first count checks.
    for (char32_t c : {0x242E, 0x23F5, 0x23F4, 0x23F7, 0x23F6, 0x2450, 0x219F, 0x21A1, 0x219E, 0x21A0, 0x21BA,
                       0x21BB, 0x21D3, 0x21D2, 0x21D0, 0x21D1, 0x21E3, 0x21E2, 0x21E0, 0x21E1, 0x21B0, 0x21B1,
                       0x21B2, 0x21B3, 0x21F8, 0x21F7, 0x21E8, 0x21E6, 0x2208, 0x2206, 0x219C, 0x219D, 0x219A,
                       0x219B, 0x21FE, 0x21FD, 0x2198, 0x2199, 0x2196, 0x2197, 0x21FB, 0x21FA}) {
        codes.insert(c);
    }
    return codes;
}

TEST(Assets, PromptFontHasAnOutlineAtEveryPromptCodePoint) {
    std::set<char32_t> codes = promptCodePoints();
    EXPECT_EQ(codes.size(), 77u);
    // And whatever the glyph set gives for each family and pad type.
    psx::input::GlyphSet glyphs;
    // Asks for each of the 16 single-bit button masks and adds whatever code point comes back. A
    // std::set ignores repeats, so the second count of 77 means nothing new was added.
    auto collect = [&] {
        for (int bit = 0; bit < 16; ++bit) {
            if (const auto code = glyphs.glyph(static_cast<std::uint16_t>(1u << bit))) {
                codes.insert(*code);
            }
        }
    };
    glyphs.noteKeyboard();
    collect();
    // Covers every type from SDL_GAMEPAD_TYPE_UNKNOWN up to the one before the COUNT sentinel.
    for (int type = SDL_GAMEPAD_TYPE_UNKNOWN; type < SDL_GAMEPAD_TYPE_COUNT; ++type) {
        glyphs.noteGamepad(type);
        collect();
    }
    EXPECT_EQ(codes.size(), 77u) << "the glyph set gives a code point outside the prompt set";

    FreetypePtr library(initializeFreetype());
    const std::filesystem::path path = fieldtest::assetDirectory() / "promptfont.ttf";
    FontPtr font(loadFont(library.get(), path.c_str()));
    ASSERT_NE(font, nullptr) << path;
    FontMetrics metrics;
    ASSERT_TRUE(getFontMetrics(metrics, font.get()));
    EXPECT_GT(metrics.ascenderY, metrics.descenderY);
    // Two or more contours means the outer badge plus at least one cut-out.
    for (char32_t code : codes) {
        GlyphIndex index = 0;
        Shape shape;
        EXPECT_TRUE(getGlyphIndex(index, font.get(), code) && loadGlyph(shape, font.get(), index) &&
                    shape.contours.size() >= 2)
            << "U+" << std::hex << unsigned(code) << " needs a badge with its label cut out";
    }
}

}  // namespace
