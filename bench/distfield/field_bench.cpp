// Field generation speed: the 94 printable ASCII glyphs of Fira Sans and
// DejaVu Sans on 48 × 64 fields (generation, sign correction and error
// correction, one thread), and one 96-glyph atlas of RGBA8 cells. Times are
// the thread's own CPU time, so that other work on a shared machine does not
// count against the generator.
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "distfield/EdgeColoring.h"
#include "distfield/FontLoader.h"
#include "distfield/Generator.h"

namespace {

using namespace distfield;

// Each glyph's ink box covers 40 × 48 of these texels, leaving 4 at each side and 8 at top and
// bottom.
constexpr int kWidth = 48;
constexpr int kHeight = 64;
constexpr double kRangeTexels = 4;
constexpr int kRepeats = 10;

struct Glyph {
    Shape shape;
    Projection projection;
    Range range;
};

// Each glyph stretched onto the ink box of a 12 × 16 cell, as the outline
// worker fits glyphs without proportional spacing.
std::vector<Glyph> loadGlyphs(FreetypeHandle* library, const std::string& path, char32_t first, char32_t last) {
    std::vector<Glyph> glyphs;
    FontPtr font(loadFont(library, path.c_str()));
    if (!font) {
        fmt::print(stderr, "distfield_bench: cannot load {}\n", path);
        std::exit(1);
    }
    for (char32_t code = first; code <= last; ++code) {
        Glyph glyph;
        GlyphIndex index = 0;
        // Code points with no index, no outline or no contours are skipped, so the result can be
        // shorter than the code point range.
        if (!getGlyphIndex(index, font.get(), code) || !loadGlyph(glyph.shape, font.get(), index) ||
            glyph.shape.contours.empty()) {
            continue;
        }
        glyph.shape.normalize();
        edgeColoringSimple(glyph.shape, 3.0, 0);
        const Bounds b = glyph.shape.getBounds();
        // The translation is in shape units and is added before scaling. The left edge lands on
        // texel 4 and the right on 44, the bottom on 8 and the top on 56. Example: a box 500 units
        // wide gives scale.x 0.08.
        const Vector2 scale{40 / (b.right - b.left), 48 / (b.top - b.bottom)};
        glyph.projection = Projection(scale, {4 / scale.x - b.left, 8 / scale.y - b.bottom});
        // The range spans kRangeTexels texels on the more compressed axis, split around the edge.
        // At scale 0.08 that is 50 units, from −25 to 25.
        const double range = kRangeTexels / std::min(scale.x, scale.y);
        glyph.range = {-range / 2, range / 2};
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

MsdfBitmap makeField(const Glyph& glyph) {
    MsdfBitmap field(kWidth, kHeight);
    MSDFGeneratorConfig config;
    // Built-in correction is off so that the non-zero sign fix runs first; error correction then
    // runs on the fixed field.
    config.errorCorrection.mode = ErrorCorrectionConfig::Mode::disabled;
    generateMSDF(field, glyph.shape, glyph.projection, glyph.range, config);
    distanceSignCorrection(field, glyph.shape, glyph.projection, FillRule::nonZero);
    msdfErrorCorrection(field, glyph.shape, glyph.projection, glyph.range, ErrorCorrectionConfig{});
    return field;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Scales by 256 and clamps: 0.5 gives 128, 1.0 or more gives 255, and a negative gives 0.
std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::clamp(value * 256.0f, 0.0f, 255.0f)); }

}  // namespace

int main() {
    FreetypePtr library(initializeFreetype());
    const std::string fira = std::string(ORVANTA_ASSET_ROOT) + "/assets/rml/FiraSans-Regular.ttf";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    for (const std::string& path : {fira, dejavu}) {
        const std::vector<Glyph> glyphs = loadGlyphs(library.get(), path, U'!', U'~');
        const double start = threadSeconds();
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (const Glyph& glyph : glyphs) {
                makeField(glyph);
            }
        }
        const double seconds = threadSeconds() - start;
        // 94 glyphs × 10 repeats in 0.4 s gives 2350 glyphs/s.
        fmt::print("distfield: {} glyphs of {} on {}x{} fields: {:.0f} glyphs/s (goal >= 1920)\n", glyphs.size(),
                   path.substr(path.rfind('/') + 1), kWidth, kHeight, kRepeats * glyphs.size() / seconds);
    }

    // An atlas of 96 cells (12 × 8), code points 0x20 to 0x7F; cells without
    // an outline stay empty.
    const std::vector<Glyph> glyphs = loadGlyphs(library.get(), fira, U' ', U'\x7F');
    constexpr int kColumns = 12;
    constexpr int kRows = 8;
    // The best repeat counts, and each repeat includes allocating the atlas.
    double best = 1e9;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const double start = threadSeconds();
        // A zeroed 576 × 512 RGBA8 atlas; only RGB is written, so alpha stays 0.
        std::vector<std::uint8_t> atlas(std::size_t(kColumns * kWidth) * kRows * kHeight * 4, 0);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const MsdfBitmap field = makeField(glyphs[i]);
            // Cells follow load order, so glyph 13 goes to column 1 of row 1 and cells past the
            // last glyph stay zero.
            const int cellX = int(i % kColumns) * kWidth;
            const int cellY = int(i / kColumns) * kHeight;
            for (int y = 0; y < kHeight; ++y) {
                // Field row y goes to cell row kHeight − 1 − y, which flips each field vertically.
                std::uint8_t* row = &atlas[(std::size_t(cellY + kHeight - 1 - y) * kColumns * kWidth + cellX) * 4];
                for (int x = 0; x < kWidth; ++x) {
                    const float* texel = field(x, y);
                    row[4 * x] = toByte(texel[0]);
                    row[4 * x + 1] = toByte(texel[1]);
                    row[4 * x + 2] = toByte(texel[2]);
                }
            }
        }
        best = std::min(best, threadSeconds() - start);
    }
    fmt::print("distfield: 96-cell atlas ({} outlines) in {:.1f} ms (goal < 50 ms)\n", glyphs.size(), best * 1000);
    return 0;
}
