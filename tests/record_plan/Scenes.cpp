/*
 * Scene builders that stage fixed or random sequences of primitives and transfers, each drawn by
 * the model and kept in the frame record. Each builder calls paintTextures first when it samples
 * textures, so texels and palettes exist in both the starting VRAM and the model's. It then sets
 * scene.state and issues entries. State persists from one entry to the next, so a builder that
 * changed texture, window, mask or draw-area registers copies a default Scene's state back before
 * entries that must not inherit them. plannerScenes gathers the builders under readable names,
 * binding the depth, parity or seed arguments into lambdas.
 */
#include "record_plan/Scenes.h"

#include <array>
#include <random>

namespace record_plan_test {
namespace {

// Aliases for the VRAM size; randomScene uses them for full-screen draw-area edges.
constexpr int kWidth = Scene::kWidth;
constexpr int kHeight = Scene::kHeight;

// The CLUT sits at (0, 480), the start of the palette row that paintTextures fills.
Look texturedLook(bool raw = false) {
    Look look;
    look.textured = true;
    look.raw = raw;
    look.clutX = 0;
    look.clutY = 480;
    return look;
}

// Corners come in the order top-left, top-right, bottom-left, bottom-right, each with its own
// colour for Gouraud runs. The UVs span 0..63, so a 64x64 quad maps one texel per pixel.
std::array<Corner, 4> quad(int x0, int y0, int x1, int y1) {
    return {Corner{x0, y0, 200, 40, 40, 0, 0}, Corner{x1, y0, 40, 200, 40, 63, 0}, Corner{x0, y1, 40, 40, 200, 0, 63},
            Corner{x1, y1, 250, 250, 250, 63, 63}};
}

}  // namespace

// A 256x256 texture area at (512, 0) holding a pattern with some zero
// (transparent) and some bit-15 halfwords, and two palettes in row 480.
void paintTextures(Scene& scene) {
    // Rows 0..255 and columns 512..767: the page used by texPageX 512 and, for wider texels, the
    // pages after it.
    for (int y = 0; y < 256; ++y) {
        for (int x = 512; x < 768; ++x) {
            // The unsigned multiply wraps mod 2^32 and the shift keeps the top 16 bits, so bit 15
            // is set in about half the texels. Values divisible by 23 are forced to 0, so some
            // texels are transparent.
            const unsigned value = static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u >> 16;
            scene.setPixel(x, y, static_cast<std::uint16_t>((value % 23) == 0 ? 0 : value));
        }
    }
    // 512 halfwords of row 480 make two 256-entry palettes. Entry 0 is 0, and the shift by 17
    // leaves at most 15 bits, so no palette entry has bit 15.
    for (int i = 0; i < 512; ++i) {
        const auto value = static_cast<std::uint16_t>(i == 0 ? 0 : (i * 2654435761u) >> 17);
        scene.setPixel(i, 480, value);
    }
}

// Edge cases of the triangle rasterizer: Gouraud, flat-top, flat-bottom, a sliver, a zero-height
// row, two quads, and a triangle reaching past the left edge of VRAM.
void triangleEdges(Scene& scene) {
    const Look gouraud{.gouraud = true};
    scene.polygon(
        std::array<Corner, 3>{Corner{10, 10, 255, 0, 0}, Corner{90, 20, 0, 255, 0}, Corner{40, 80, 0, 0, 255}},
        gouraud);
    scene.polygon(std::array<Corner, 3>{Corner{100, 10, 255}, Corner{100, 60}, Corner{160, 10}}, {});  // flat top
    scene.polygon(std::array<Corner, 3>{Corner{200, 60, 9, 99, 199}, Corner{260, 60}, Corner{230, 10}}, {});
    // The x values only span 299..301, so most rows hold one or two pixels.
    scene.polygon(std::array<Corner, 3>{Corner{300, 10}, Corner{301, 90}, Corner{299, 50}}, gouraud);  // thin
    // All three corners lie on y = 100, so the triangle has no area.
    scene.polygon(std::array<Corner, 3>{Corner{10, 100}, Corner{20, 100}, Corner{30, 100}}, {});       // one row
    scene.polygon(quad(400, 10, 470, 70), gouraud);
    scene.polygon(std::array<Corner, 4>{Corner{500, 100, 10, 20, 30}, Corner{560, 90, 200, 100, 0},
                                        Corner{490, 170, 0, 90, 250}, Corner{580, 160, 255, 255, 255}},
                  gouraud);
    // The first corner is at x = -20, so part of this triangle lies left of column 0.
    scene.polygon(std::array<Corner, 3>{Corner{-20, 200, 255, 255, 0}, Corner{50, 180}, Corner{10, 260}}, {});
}

// textureDepth is cast straight to TextureDepth; plannerScenes passes 0, 1 and 2.
void texturedQuads(Scene& scene, int textureDepth) {
    paintTextures(scene);
    scene.state.texPageX = 512;
    scene.state.textureDepth = static_cast<psx::present::TextureDepth>(textureDepth);
    // Raw and 64x64 with UVs 0..63: one texel per pixel, with no modulation.
    scene.polygon(quad(10, 300, 74, 364), texturedLook(true));
    // 80x50 pixels over 64x64 texels, so texels are stretched and modulated by the corner colours.
    scene.polygon(quad(100, 300, 180, 350), texturedLook(false));
    scene.polygon(
        std::array<Corner, 4>{Corner{200, 300, 128, 128, 128, 60, 0}, Corner{260, 300, 128, 128, 128, 0, 0},
                              Corner{200, 360, 128, 128, 128, 60, 60}, Corner{260, 360, 128, 128, 128, 0, 60}},
        texturedLook(true));  // right to left
    // This triangle samples its palette at clutX 16 rather than 0, and its texture coordinates
    // spread unevenly over the page.
    scene.polygon(std::array<Corner, 3>{Corner{300, 300, 255, 128, 64, 5, 9}, Corner{390, 320, 64, 255, 128, 200, 30},
                                        Corner{330, 400, 128, 64, 255, 90, 180}},
                  Look{.textured = true, .gouraud = true, .clutX = 16, .clutY = 480});
}

void spritesFlippedWindowedAndClipped(Scene& scene) {
    paintTextures(scene);
    scene.state.texPageX = 512;
    scene.state.textureDepth = psx::present::TextureDepth::bits8;
    // The four sprites share a texture origin of (16, 16) and cover each combination of the U and
    // V flips. The last one starts at u = 17 and is tinted.
    scene.sprite({10, 300, 128, 128, 128, 16, 16}, 32, 24, texturedLook(true));
    scene.sprite({60, 300, 128, 128, 128, 16, 16}, 32, 24, texturedLook(true), true, false);
    scene.sprite({110, 300, 128, 128, 128, 16, 16}, 32, 24, texturedLook(false), false, true);
    scene.sprite({160, 300, 90, 200, 30, 17, 16}, 32, 24, texturedLook(false), true, true);
    // These window registers apply only to the 64x64 sprite below, since the state is reset right
    // after it.
    scene.state.windowMaskX = 3;
    scene.state.windowOffsetX = 1;
    scene.state.windowMaskY = 1;
    scene.state.windowOffsetY = 1;
    scene.sprite({210, 300, 128, 128, 128, 0, 0}, 64, 64, texturedLook(true));
    // Copying a fresh Scene's state clears the window, the texture page and the depth together.
    scene.state = Scene().state;
    // The sprite below covers x and y 290..353, so this draw area cuts it on all four sides.
    scene.state.drawAreaX0 = 300;
    scene.state.drawAreaY0 = 300;
    scene.state.drawAreaX1 = 339;
    scene.state.drawAreaY1 = 329;
    scene.sprite({290, 290, 30, 60, 90}, 64, 64, {});
}

void linesAndPolyLines(Scene& scene) {
    const Look gouraud{.gouraud = true};
    const Corner points[] = {
        {10, 10, 255, 0, 0}, {100, 40, 0, 255, 0}, {60, 120, 0, 0, 255}, {5, 60, 255, 255, 0}, {200, 61, 9, 9, 9}};
    // Four segments share end points, drawing a poly-line from the five points.
    for (int i = 0; i + 1 < 5; ++i) {
        scene.line(points[i], points[i + 1], gouraud);
    }
    // A vertical line, then a horizontal one, then a Gouraud line drawn right to left and upward.
    scene.line({300, 10, 200, 100, 50}, {300, 90}, {});
    scene.line({310, 10, 200, 100, 50}, {390, 10}, {});
    scene.line({400, 100, 10, 200, 50}, {330, 30, 250, 0, 100}, gouraud);
    // Both end points are the same, so the line is a single point.
    scene.line({20, 200}, {20, 200}, {});
    scene.line({500, 200, 255, 255, 255}, {420, 240, 0, 0, 0}, gouraud);
}

void blendModesAndMaskBits(Scene& scene) {
    paintTextures(scene);
    // For each of the four blend modes: an opaque sprite, then a semi-transparent sprite and quad
    // over it, so the blend reads already-drawn pixels.
    for (int mode = 0; mode < 4; ++mode) {
        scene.state.blendMode = mode;
        scene.sprite({10 + mode * 40, 300, 40, 160, 250}, 60, 40, {});
        scene.sprite({20 + mode * 40, 310, 250, 160, 40}, 30, 30, {.semiTransparent = true});
        scene.polygon(quad(10 + mode * 40, 360, 50 + mode * 40, 400), {.gouraud = true, .semiTransparent = true});
        // Set inside the loop because the same state serves each mode's textured sprite. A 15-bit
        // page needs no CLUT.
        scene.state.texPageX = 512;
        scene.state.textureDepth = psx::present::TextureDepth::bits15;
        scene.sprite({10 + mode * 40, 410, 128, 128, 128, 3, 4}, 36, 30, {.textured = true, .semiTransparent = true});
    }
    scene.state = Scene().state;
    // The first sprite writes bit 15 over 300..339. The second sprite and the quad, drawn with
    // checkMask on, overlap it and must leave those pixels alone.
    scene.state.setMask = true;
    scene.sprite({300, 300, 200, 0, 0}, 40, 40, {});
    scene.state.setMask = false;
    scene.state.checkMask = true;
    scene.sprite({320, 320, 0, 200, 0}, 40, 40, {});
    scene.polygon(quad(310, 290, 380, 350), {.gouraud = true});
    // The fill spans x 288..319 and y 336..343. That area overlaps the masked square at x
    // 300..319, y 336..339, so the fill's handling of the mask check is tested too.
    scene.fill(288, 336, 32, 8, 0x1F);
}

void fillsCopiesUploadsAndTextureFeedback(Scene& scene) {
    paintTextures(scene);
    // 1008 + 32 and 500 + 20 run past the right and bottom edges of VRAM.
    scene.fill(1008, 500, 32, 20, 0x3DEF);
    scene.fill(64, 64, 100, 50, 0x001F);
    scene.copy(512, 0, 600, 300, 100, 60);    // disjoint
    // Source 600..699 x 300..359 and destination 610..709 x 305..364 overlap. The next copy moves
    // one 300-wide row back up and left.
    scene.copy(600, 300, 610, 305, 100, 60);  // overlapping, down and right
    scene.copy(610, 305, 600, 300, 300, 1);   // overlapping, up and left
    // The source's x span 1000..1049 passes column 1023 and its y span 500..529 passes row 511.
    scene.copy(1000, 500, 10, 10, 50, 30);    // wrapping source
    // i * 977 is truncated to 16 bits, so uploaded values vary and some have bit 15 set.
    std::vector<std::uint16_t> pixels(40 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint16_t>(i * 977);
    }
    scene.upload(1000, 490, 40, 30, pixels);
    // Draw into a texture area, then sample what was just drawn.
    scene.sprite({700, 0, 250, 10, 10}, 16, 16, {});
    scene.state.texPageX = 640;
    scene.state.textureDepth = psx::present::TextureDepth::bits15;
    scene.sprite({100, 400, 128, 128, 128, 56, 0}, 32, 32, {.textured = true, .raw = true});
}

// parity picks which rows are left undrawn for every entry that follows, the fill included.
void interlacedRows(Scene& scene, int parity) {
    scene.state.undrawnRowParity = parity;
    scene.fill(0, 0, 64, 64, 0x7C00);
    scene.polygon(quad(10, 10, 80, 90), {.gouraud = true});
    scene.sprite({100, 10, 9, 9, 200}, 30, 31, {});
    scene.line({200, 10, 255, 255, 255}, {210, 90}, {});
}

// The flips vary with depth: none at depth 0, U and V at depth 1, and V only at depth 2.
void axisAlignedContent(Scene& scene) {
    paintTextures(scene);
    scene.sprite({10, 300, 200, 100, 0}, 40, 30, {});
    for (int depth = 0; depth < 3; ++depth) {
        scene.state.texPageX = 512;
        scene.state.textureDepth = static_cast<psx::present::TextureDepth>(depth);
        scene.sprite({60 + depth * 80, 300, 128, 128, 128, 16, 16}, 32, 24, texturedLook(false), depth == 1,
                     depth != 0);
        scene.sprite({60 + depth * 80, 330, 128, 128, 128, 3, 7}, 30, 20,
                     {.textured = true, .semiTransparent = true, .clutY = 480});
    }
    // Reset so the fill, copies and upload run under default registers.
    scene.state = Scene().state;
    scene.fill(1008, 500, 32, 20, 0x3DEF);
    scene.copy(512, 0, 600, 300, 100, 60);
    scene.copy(600, 300, 610, 305, 100, 60);
    std::vector<std::uint16_t> pixels(40 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint16_t>(i * 977);
    }
    scene.upload(1000, 490, 40, 30, pixels);
}

// The same seed replays the same scene with a given standard library, since mt19937 is
// deterministic.
void randomScene(Scene& scene, std::uint32_t seed, int entries) {
    std::mt19937 random(seed);
    // Both bounds are inclusive.
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // A corner within ±spread of (cx, cy), with random colour and UV bytes.
    const auto corner = [&](int cx, int cy, int spread) {
        return Corner{cx + pick(-spread, spread),
                      cy + pick(-spread, spread),
                      static_cast<std::uint8_t>(pick(0, 255)),
                      static_cast<std::uint8_t>(pick(0, 255)),
                      static_cast<std::uint8_t>(pick(0, 255)),
                      static_cast<std::uint8_t>(pick(0, 255)),
                      static_cast<std::uint8_t>(pick(0, 255))};
    };
    paintTextures(scene);
    for (int i = 0; i < entries; ++i) {
        scene.state.blendMode = pick(0, 3);
        scene.state.textureDepth = static_cast<psx::present::TextureDepth>(pick(0, 2));
        // The texture page is one of 512, 576, 640 or 704.
        scene.state.texPageX = 64 * pick(8, 11);
        scene.state.texPageY = 0;
        // Mask set and mask check are each on about one time in eight. An undrawn-row parity is
        // set one time in six, and -1 otherwise.
        scene.state.setMask = pick(0, 7) == 0;
        scene.state.checkMask = pick(0, 7) == 0;
        scene.state.undrawnRowParity = pick(0, 5) == 0 ? pick(0, 1) : -1;
        const bool window = pick(0, 5) == 0;
        scene.state.windowMaskX = window ? pick(0, 31) : 0;
        scene.state.windowMaskY = window ? pick(0, 31) : 0;
        scene.state.windowOffsetX = window ? pick(0, 31) : 0;
        scene.state.windowOffsetY = window ? pick(0, 31) : 0;
        // Half the time each draw-area edge is at the VRAM border, and otherwise it is a random
        // inset.
        scene.state.drawAreaX0 = pick(0, 1) != 0 ? 0 : pick(0, 300);
        scene.state.drawAreaY0 = pick(0, 1) != 0 ? 0 : pick(0, 200);
        scene.state.drawAreaX1 = pick(0, 1) != 0 ? kWidth - 1 : pick(400, 1023);
        scene.state.drawAreaY1 = pick(0, 1) != 0 ? kHeight - 1 : pick(300, 511);
        Look look;
        look.textured = pick(0, 1) != 0;
        look.gouraud = pick(0, 1) != 0;
        look.semiTransparent = pick(0, 2) == 0;
        look.raw = pick(0, 2) == 0;
        // CLUT x from 0 to 256 in steps of 16, always on the painted row 480.
        look.clutX = static_cast<std::uint16_t>(16 * pick(0, 16));
        look.clutY = 480;
        // A textured primitive stays clear of the texture area it samples:
        // one that overwrites its own texels reads them back live on the
        // model but as they were before its batch in a plan.
        const int cx = look.textured ? pick(0, 400) : pick(0, 900);
        const int cy = pick(0, 500);
        // Picks 0 and 1 give triangles (two chances in eight), 2 a quad, 3 a sprite, 4 a line, 5 a
        // fill, 6 a copy, and 7 an upload.
        switch (pick(0, 7)) {
            case 0:
            case 1: {
                const std::array<Corner, 3> corners{corner(cx, cy, 60), corner(cx, cy, 60), corner(cx, cy, 60)};
                scene.polygon(corners, look);
                break;
            }
            case 2: {
                const std::array<Corner, 4> corners{corner(cx, cy, 50), corner(cx, cy, 50), corner(cx, cy, 50),
                                                    corner(cx, cy, 50)};
                scene.polygon(corners, look);
                break;
            }
            case 3:
                // Sprites take no Gouraud shading and lines no texture, so the look is cut down to
                // what the kind draws.
                look.gouraud = false;
                scene.sprite(corner(cx, cy, 0), pick(1, 80), pick(1, 80), look, pick(0, 1) != 0, pick(0, 1) != 0);
                break;
            case 4:
                look.textured = false;
                scene.line(corner(cx, cy, 80), corner(cx, cy, 80), look);
                break;
            case 5:
                // Fills may be zero rows high and may start anywhere, running past the VRAM edges.
                scene.fill(pick(0, 1023), pick(0, 511), pick(1, 200), pick(0, 100),
                           static_cast<std::uint16_t>(pick(0, 0xFFFF)));
                break;
            case 6:
                scene.copy(pick(0, 1023), pick(0, 511), pick(0, 1023), pick(0, 511), pick(1, 150), pick(1, 60));
                break;
            default: {
                const int width = pick(1, 64);
                const int height = pick(1, 32);
                // The product is taken in size_t; width and height are at most 64 and 32.
                std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
                for (std::uint16_t& pixel : pixels) {
                    pixel = static_cast<std::uint16_t>(pick(0, 0xFFFF));
                }
                scene.upload(pick(0, 1023), pick(0, 511), width, height, pixels);
                break;
            }
        }
    }
}

// Six fixed scenes, three textured-depth scenes, two parity scenes, then one 60-entry random scene
// per seed.
std::vector<NamedScene> plannerScenes(const std::vector<std::uint32_t>& randomSeeds) {
    std::vector<NamedScene> scenes{
        {"triangle edges", triangleEdges},
        {"sprites flipped, windowed and clipped", spritesFlippedWindowedAndClipped},
        {"lines and poly-lines", linesAndPolyLines},
        {"blend modes and mask bits", blendModesAndMaskBits},
        {"fills, copies, uploads and texture feedback", fillsCopiesUploadsAndTextureFeedback},
        {"axis-aligned content", axisAlignedContent},
    };
    for (int depth = 0; depth < 3; ++depth) {
        // The lambda captures depth by value, so each scene keeps its own loop value.
        scenes.push_back({"textured quads of depth " + std::to_string(depth),
                          [depth](Scene& scene) { texturedQuads(scene, depth); }});
    }
    for (int parity = 0; parity < 2; ++parity) {
        scenes.push_back({"interlaced rows of parity " + std::to_string(parity),
                          [parity](Scene& scene) { interlacedRows(scene, parity); }});
    }
    for (const std::uint32_t seed : randomSeeds) {
        scenes.push_back(
            {"random seed " + std::to_string(seed), [seed](Scene& scene) { randomScene(scene, seed, 60); }});
    }
    return scenes;
}

}  // namespace record_plan_test
