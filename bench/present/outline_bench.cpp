// Outline text's costs: glyph fields made per second through the field
// worker (Fira Sans's printable ASCII on 12 × 16 cells, from queued to
// landed), the main thread's time to build an atlas (four 96-glyph fonts
// laid out and every field placed) and its time in `drew` for a record that
// draws every glyph once all has landed. Goals: at least 1,500 fields a
// second, the build under 10 ms, `drew` under 0.2 ms.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "keplin/cvar.h"
#include "psx/input/GlyphSet.h"
#include "psx/present/outline/FieldGenerator.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/outline/OutlineTextBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
using psx::present::GlyphMarks;
using psx::present::OutlineFont;
using psx::present::OutlineFontGlyph;
using psx::present::OutlineText;

constexpr int kCellWidth = 12;
constexpr int kCellHeight = 16;
constexpr int kGlyphsPerRow = 16;
constexpr int kDrewRepeats = 1000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A font of `count` cells from the character `first`, sixteen to a row.
std::vector<OutlineFontGlyph> cells(char32_t first, int count) {
    std::vector<OutlineFontGlyph> glyphs;
    for (int k = 0; k < count; ++k) {
        glyphs.push_back({.x = static_cast<std::uint16_t>(kCellWidth * (k % kGlyphsPerRow)),
                          .y = static_cast<std::uint16_t>(kCellHeight * (k / kGlyphsPerRow)),
                          .width = kCellWidth,
                          .height = kCellHeight,
                          .codePoint = static_cast<std::uint32_t>(first + k)});
    }
    return glyphs;
}

// Every cell of a four-bit font inked over the box inset by `inset` texels.
void paint(std::vector<std::uint16_t>& vram, const OutlineFont& font, int inset) {
    for (const OutlineFontGlyph& glyph : font.glyphs) {
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                const bool ink = x >= inset && x < glyph.width - inset && y >= inset && y < glyph.height - inset;
                const int texel = glyph.x + x;
                std::uint16_t& halfword = vram[std::size_t(font.vramY + glyph.y + y) * 1024 + font.vramX + texel / 4];
                const int shift = 4 * (texel % 4);
                halfword = static_cast<std::uint16_t>((halfword & ~(0xF << shift)) | (ink ? 1 : 0) << shift);
            }
        }
    }
}

GlyphMarks everyGlyph(std::span<const OutlineFont> fonts) {
    GlyphMarks marks;
    for (std::size_t font = 0; font < fonts.size(); ++font) {
        marks[font].assign(fonts[font].glyphs.size(), true);
    }
    return marks;
}

std::size_t landed(const OutlineText& text, std::size_t fonts) {
    std::size_t count = 0;
    for (std::size_t font = 0; font < fonts; ++font) {
        count += text.builder().font(font).landed.size();
    }
    return count;
}

// Draws records naming the fonts until `count` fields have landed.
void landAll(OutlineText& text, std::span<const OutlineFont> fonts, std::span<const std::uint16_t> vram,
             const psx::input::GlyphSet& glyphSet, std::size_t count) {
    while (landed(text, fonts.size()) < count) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        text.drew(fonts, GlyphMarks{}, vram, glyphSet);
    }
}

// Fields whose making costs nothing, so that the main thread's work is all that is timed.
class ReadyFields final : public psx::present::FieldMaker {
public:
    std::vector<std::uint8_t> make(const psx::present::FieldJob& job) override {
        return std::vector<std::uint8_t>(std::size_t(16) * job.width * job.height * 4, 0x80);
    }
};

void fieldsPerSecond(const psx::input::GlyphSet& glyphSet) {
    const std::vector<OutlineFontGlyph> ascii = cells(U'!', 94);
    const OutlineFont fira{.vramX = 512, .vramY = 0, .depth = 0, .glyphs = ascii, .file = "FiraSans-Regular.ttf"};
    const std::span<const OutlineFont> fonts{&fira, 1};
    std::vector<std::uint16_t> vram(1024 * 512);
    OutlineText text;
    // The first round loads the font; the second asks every glyph again on a new ink box.
    paint(vram, fira, 1);
    text.drew(fonts, everyGlyph(fonts), vram, glyphSet);
    landAll(text, fonts, vram, glyphSet, ascii.size());
    paint(vram, fira, 2);
    const Clock::time_point start = Clock::now();
    text.drew(fonts, everyGlyph(fonts), vram, glyphSet);
    while (text.builder().font(0).pending.size() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        text.drew(fonts, GlyphMarks{}, vram, glyphSet);
    }
    const double seconds = millisecondsSince(start) / 1000;
    fmt::print(
        "outline worker: {} Fira glyph fields (12x16 cells) queued to landed in {:.1f} ms: {:.0f} fields/s "
        "(goal >= 1500)\n",
        ascii.size(), seconds * 1000, ascii.size() / seconds);
}

void atlasBuildAndDrew(const psx::input::GlyphSet& glyphSet) {
    std::vector<std::vector<OutlineFontGlyph>> glyphs;
    std::vector<OutlineFont> fonts;
    for (int font = 0; font < 4; ++font) {
        glyphs.push_back(cells(U' ', 96));
    }
    for (int font = 0; font < 4; ++font) {
        fonts.push_back({.vramX = 512 + 64 * font, .vramY = 0, .depth = 0, .glyphs = glyphs[font], .file = "x.ttf"});
    }
    std::vector<std::uint16_t> vram(1024 * 512);
    for (const OutlineFont& font : fonts) {
        paint(vram, font, 1);
    }
    OutlineText text(std::make_unique<ReadyFields>());
    const GlyphMarks marks = everyGlyph(fonts);

    Clock::time_point start = Clock::now();
    text.drew(fonts, marks, vram, glyphSet);
    double build = millisecondsSince(start);
    while (text.builder().worker().finished() < 4 * 96) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    start = Clock::now();
    text.drew(fonts, GlyphMarks{}, vram, glyphSet);
    build += millisecondsSince(start);
    fmt::print(
        "outline atlas: four 96-glyph fonts laid out, read, asked and all {} fields placed in {:.2f} ms of "
        "the main thread (goal < 10)\n",
        landed(text, fonts.size()), build);

    start = Clock::now();
    for (int repeat = 0; repeat < kDrewRepeats; ++repeat) {
        text.drew(fonts, marks, vram, glyphSet);
    }
    fmt::print("outline drew: a record drawing all 384 glyphs once all has landed: {:.3f} ms (goal < 0.2)\n",
               millisecondsSince(start) / kDrewRepeats);
}

}  // namespace

int main() {
    if (keplin::cvar::VarBase* root = keplin::cvar::find("ORVANTA_ASSET_DIR")) {
        root->apply(ORVANTA_ASSET_ROOT, keplin::cvar::Layer::runtime);
    }
    psx::input::GlyphSet glyphSet;
    fieldsPerSecond(glyphSet);
    atlasBuildAndDrew(glyphSet);
    return 0;
}
