/*
 * These tests cover drawnLogo, which turns a frame's textured primitives into one RGBA logo image.
 * The fixture loads a four-bit 8 by 8 texture and two palettes into a GpuDevice's VRAM, and each
 * test appends primitives to a FrameRecord. It then hands the record to drawnLogo along with the
 * VRAM and a list of LogoTextures. The tests check which primitives count as sampling a logo, how
 * a palette is matched, how separate primitives join into one box with transparent gaps, clipping
 * to the drawing area, and that VRAM is left untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/logo/DrawnLogo.h"

namespace {

using psx::host::LogoImage;
using psx::present::DrawPrimitive;
using psx::present::FrameRecord;
using psx::present::LogoTexture;
using psx::present::PrimitiveKind;
using psx::present::RecordVertex;

// A 4-bit 8x8 logo texture on page (640, 0) whose column 3 is transparent
// and row 7 red, the rest white; its palette at (0, 480), and a second one
// at (16, 480) that makes every texel white.
constexpr std::int32_t kPageX = 640;
constexpr std::int32_t kClutRow = 480;
// The palette's row sits above the low six bits. Adding 1, as one test does, selects the palette
// at x 16 on the same row.
constexpr std::uint16_t kClutAttribute = kClutRow << 6;
constexpr std::uint16_t kWhite = 0x7FFF;
constexpr std::uint16_t kRed = 0x001F;
constexpr std::array<std::uint8_t, 4> kWhiteRgba{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kRedRgba{255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kTransparent{0, 0, 0, 0};

class DrawnLogoTest : public testing::Test {
protected:
    // Each texture row is two halfwords of four 4-bit indices, lowest nibble first. The u == 3
    // test comes first, so texel (3, 7) is index 0, not red. Index 0 maps to palette entry 0,
    // which is the zero halfword and reads as transparent.
    DrawnLogoTest() {
        std::vector<std::uint16_t> texture;
        for (int v = 0; v < 8; ++v) {
            for (int half = 0; half < 2; ++half) {
                std::uint16_t word = 0;
                for (int nibble = 0; nibble < 4; ++nibble) {
                    const int u = half * 4 + nibble;
                    const std::uint16_t index = u == 3 ? 0 : v == 7 ? 2 : 1;
                    word |= static_cast<std::uint16_t>(index << (nibble * 4));
                }
                texture.push_back(word);
            }
        }
        machine.loadImage({kPageX, 0, 2, 8}, texture, 0);
        const std::array<std::uint16_t, 16> clut{0, kWhite, kRed};
        machine.loadImage({0, kClutRow, 16, 1}, clut, 0);
        std::array<std::uint16_t, 16> allWhite{};
        allWhite.fill(kWhite);
        machine.loadImage({16, kClutRow, 16, 1}, allWhite, 0);
    }

    // A drawing area covering the whole 1024 by 512 VRAM, so nothing is clipped unless a test
    // narrows it.
    static DrawPrimitive textured(PrimitiveKind kind) {
        DrawPrimitive primitive;
        primitive.kind = kind;
        primitive.textured = true;
        primitive.clutAttribute = kClutAttribute;
        primitive.state.texPageX = kPageX;
        primitive.state.drawAreaX1 = 1023;
        primitive.state.drawAreaY1 = 511;
        return primitive;
    }

    static DrawPrimitive sprite(std::int32_t x, std::int32_t y) {
        DrawPrimitive primitive = textured(PrimitiveKind::sprite);
        primitive.vertexCount = 1;
        primitive.vertices[0] = {.x = x, .y = y};
        primitive.width = 8;
        primitive.height = 8;
        return primitive;
    }

    static DrawPrimitive quad(std::int32_t x, std::int32_t y) {
        DrawPrimitive primitive = textured(PrimitiveKind::polygon);
        primitive.vertexCount = 4;
        primitive.vertices[0] = {.x = x, .y = y, .u = 0, .v = 0};
        primitive.vertices[1] = {.x = x + 8, .y = y, .u = 8, .v = 0};
        primitive.vertices[2] = {.x = x, .y = y + 8, .u = 0, .v = 8};
        primitive.vertices[3] = {.x = x + 8, .y = y + 8, .u = 8, .v = 8};
        return primitive;
    }

    // The default list holds one texture on the page with no clut, so any palette matches.
    std::optional<LogoImage> logo(std::vector<DrawPrimitive> primitives,
                                  std::vector<LogoTexture> textures = {{.texPageX = kPageX}}) {
        FrameRecord record;
        for (const DrawPrimitive& primitive : primitives) {
            record.append(primitive);
        }
        return psx::present::drawnLogo(record, machine.vram(), textures);
    }

    // Pixels are row-major RGBA, four bytes each.
    static std::array<std::uint8_t, 4> pixel(const LogoImage& image, int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4;
        return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
    }

    psx::gpu::GpuDevice machine;
};

// Neither a line, an untextured quad, a page 64 halfwords right nor a page at y 256 samples the
// logo. An empty texture list gives nothing even for a proper sprite.
TEST_F(DrawnLogoTest, PrimitivesThatDoNotSampleALogoTextureGiveNone) {
    DrawPrimitive line = sprite(100, 50);
    line.kind = PrimitiveKind::line;
    line.vertexCount = 2;
    line.vertices[1] = {.x = 120, .y = 60};
    DrawPrimitive untextured = quad(100, 50);
    untextured.textured = false;
    DrawPrimitive otherPage = sprite(100, 50);
    otherPage.state.texPageX = kPageX + 64;
    DrawPrimitive lowerPage = sprite(100, 50);
    lowerPage.state.texPageY = 256;
    EXPECT_FALSE(logo({line, untextured, otherPage, lowerPage}).has_value());
    EXPECT_FALSE(logo({sprite(100, 50)}, {}).has_value());
}

// Without a clut, texel (3, 7) comes out white, because the all-white palette also replaces entry
// 0. With a clut, only a listed palette matches.
TEST_F(DrawnLogoTest, ATextureWithoutClutMatchesAnyPaletteOfItsPage) {
    DrawPrimitive allWhite = sprite(100, 50);
    allWhite.clutAttribute = kClutAttribute | 1;
    const std::optional<LogoImage> any = logo({allWhite});
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(pixel(*any, 3, 7), kWhiteRgba);

    const LogoTexture firstClut{.texPageX = kPageX, .clut = LogoTexture::Clut{0, kClutRow}};
    const LogoTexture secondClut{.texPageX = kPageX, .clut = LogoTexture::Clut{16, kClutRow}};
    EXPECT_TRUE(logo({sprite(100, 50)}, {firstClut}).has_value());
    EXPECT_FALSE(logo({allWhite}, {firstClut}).has_value());
    EXPECT_TRUE(logo({allWhite}, {firstClut, secondClut}).has_value());
}

// The sprite spans x 100 to 107 and the quad 120 to 127, so the box is 28 wide. Columns 8 to 19
// belong to neither and stay transparent.
TEST_F(DrawnLogoTest, SideBySidePrimitivesGiveOneImageWithTransparentGaps) {
    const std::optional<LogoImage> image = logo({sprite(100, 50), quad(120, 50)});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 28);
    EXPECT_EQ(image->height, 8);
    ASSERT_EQ(image->pixels.size(), 28u * 8u * 4u);
    for (const int left : {0, 20}) {
        SCOPED_TRACE(left);
        EXPECT_EQ(pixel(*image, left, 0), kWhiteRgba);
        EXPECT_EQ(pixel(*image, left + 3, 2), kTransparent) << "a transparent texel";
        EXPECT_EQ(pixel(*image, left + 7, 7), kRedRgba);
    }
    for (int x = 8; x < 20; ++x) {
        EXPECT_EQ(pixel(*image, x, 4), kTransparent) << x;
    }
}

// The second sprite lies wholly right of drawAreaX1 200. It neither widens the box nor yields an
// image on its own.
TEST_F(DrawnLogoTest, APrimitiveOutsideItsDrawingAreaDoesNotWidenTheBox) {
    DrawPrimitive clipped = sprite(300, 300);
    clipped.state.drawAreaX1 = 200;
    const std::optional<LogoImage> image = logo({sprite(100, 50), clipped});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 8);
    EXPECT_FALSE(logo({clipped}).has_value());
}

TEST_F(DrawnLogoTest, TheMachinesVramIsLeftAsItWas) {
    // A copy taken before the call, compared element by element afterwards.
    const std::vector<std::uint16_t> before(machine.vram().begin(), machine.vram().end());
    ASSERT_TRUE(logo({sprite(100, 50)}).has_value());
    const std::span<std::uint16_t> after = machine.vram();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin(), after.end()));
}

}  // namespace
