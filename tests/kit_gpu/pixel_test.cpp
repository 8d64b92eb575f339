// Hand-checked pixels of the rasterizer and the VRAM transfers.
#include <string>
#include <vector>

#include "gpu_fixture.h"

namespace gpu_test {
namespace {

constexpr std::uint16_t kRed = 0x001F;

// The pixels of a region as rows of '#' (red) and '.' (anything else).
std::string coverage(int width, int height) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rows += GPU_get_vram()[y * 1024 + x] == kRed ? '#' : '.';
        }
        rows += '\n';
    }
    return rows;
}

std::uint32_t xy(int x, int y) {
    return static_cast<std::uint32_t>(y & 0x7FF) << 16 | static_cast<std::uint32_t>(x & 0x7FF);
}

class PixelTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        openDrawArea();
    }
};

TEST_F(PixelTest, PolygonsKeepTheirLeftAndTopEdgesOnly) {
    struct Case {
        std::vector<std::uint32_t> words;
        std::string covered;
    };
    const std::vector<Case> cases = {
        {{0x200000FF, xy(0, 0), xy(4, 0), xy(0, 4)}, "####.\n###..\n##...\n#....\n.....\n"},
        {{0x200000FF, xy(4, 0), xy(4, 4), xy(0, 4)}, ".....\n...#.\n..##.\n.###.\n.....\n"},
        {{0x280000FF, xy(1, 1), xy(4, 1), xy(1, 3), xy(4, 3)}, ".....\n.###.\n.###.\n.....\n.....\n"},
        {{0x200000FF, xy(2, 0), xy(2, 0), xy(2, 4)}, ".....\n.....\n.....\n.....\n.....\n"},
        // An edge 1,024 wide is over the limit; 1,023 is not.
        {{0x200000FF, xy(-512, 0), xy(512, 0), xy(0, 4)}, ".....\n.....\n.....\n.....\n.....\n"},
        {{0x200000FF, xy(-511, 0), xy(512, 0), xy(0, 4)}, "#####\n#####\n#####\n#####\n.....\n"},
    };
    for (const Case& c : cases) {
        gp0({0x02000000, 0, xy(16, 16)});
        for (std::uint32_t word : c.words) {
            gp0({word});
        }
        EXPECT_EQ(coverage(5, 5), c.covered) << std::hex << c.words[1];
    }
}

TEST_F(PixelTest, GouraudRunsFromTheFirstVertexColourToJustShortOfTheLast) {
    // Red 0 at x 0 rising to 248 at x 32: 7.75 a pixel.
    gp0({0x30000000, xy(0, 0), 0x000000F8, xy(32, 0), 0x00000000, xy(0, 32)});
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(16, 0), 124 >> 3);
    EXPECT_EQ(pixel(31, 0), 240 >> 3);
}

// A 4-bit texture at page (512, 0) and its CLUT at (0, 500), an 8-bit one
// at page (576, 0) with its CLUT at (0, 501), and a 15-bit row at (640, 0).
class TexturedPixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        setPixel(512, 0, 0x3210);  // texels 0, 1, 2, 3
        setPixel(576, 0, 0x0201);  // texels 1, 2
        for (int i = 0; i < 4; ++i) {
            setPixel(i, 500, kClut[i]);
        }
        setPixel(1, 501, 0x1111);
        setPixel(2, 501, 0x2222);
        for (int u = 0; u < 16; ++u) {
            setPixel(640 + u, 0, static_cast<std::uint16_t>(u + 1));
        }
    }

    // A raw textured sprite of 4x1 at (100, 100).
    static void sprite(std::uint32_t page, std::uint32_t uvClut) {
        gp0({0xE1000000 | page, 0x65000000, xy(100, 100), uvClut, 0x00010004});
    }

    static std::vector<std::uint16_t> row() {
        return {pixel(100, 100), pixel(101, 100), pixel(102, 100), pixel(103, 100)};
    }

    static constexpr std::uint16_t kClut[4] = {0, 0x001F, 0x03E0, 0x7C00};
};

TEST_F(TexturedPixelTest, SpritesLookTexelsUpInTheirClutAndFlip) {
    struct Case {
        std::uint32_t page;
        std::uint32_t uvClut;
        std::vector<std::uint16_t> pixels;
    };
    constexpr std::uint32_t kClut4 = (500u << 6) << 16;
    constexpr std::uint32_t kClut8 = (501u << 6) << 16;
    const std::vector<Case> cases = {
        {0x008, kClut4, {0x0421, 0x001F, 0x03E0, 0x7C00}},                // texel 0 leaves the background
        {0x008 | 1 << 12, kClut4 | 2, {0x7C00, 0x03E0, 0x001F, 0x0421}},  // flipped from u 2 | 1
        {0x089, kClut8, {0x1111, 0x2222, 0x0421, 0x0421}},
        {0x089 | 1 << 12, kClut8, {0x2222, 0x1111, 0x0421, 0x0421}},  // from u 1, then 0, 255, 254
    };
    for (const Case& c : cases) {
        gp0({0x02080808, xy(96, 100), xy(16, 1)});
        sprite(c.page, c.uvClut);
        EXPECT_EQ(row(), c.pixels) << std::hex << c.page;
    }
}

// An 8-bit CLUT at the end of a row takes its later entries from the
// row's start: entries 17 and 18 of one at x 1008 lie at x 1 and 2.
TEST_F(TexturedPixelTest, ClutsRunningPastTheRowEndWrapToItsStart) {
    setPixel(578, 0, 0x1211);  // texels 17 and 18 at u 4 and 5
    gp0({0x02080808, xy(96, 100), xy(16, 1)});
    sprite(0x089, (501u << 6 | 63) << 16 | 4);
    EXPECT_EQ(row(), (std::vector<std::uint16_t>{0x1111, 0x2222, 0x0421, 0x0421}));
}

// A colour dark enough turns a texel black, which is drawn: only texel 0
// itself leaves its pixel alone.
TEST_F(TexturedPixelTest, ModulatedSpritesDrawTexelsTheirColourTurnsBlack) {
    struct Case {
        std::uint32_t colour;
        std::vector<std::uint16_t> pixels;
    };
    constexpr std::uint32_t kClut4 = (500u << 6) << 16;
    const std::vector<Case> cases = {
        {0x404040, {0x0421, 0x000F, 0x01E0, 0x3C00}},
        {0x040404, {0x0421, 0x0000, 0x0000, 0x0000}},
    };
    for (const Case& c : cases) {
        gp0({0x02080808, xy(96, 100), xy(16, 1)});
        gp0({0xE1000008, 0x64000000 | c.colour, xy(100, 100), kClut4, 0x00010004});
        EXPECT_EQ(row(), c.pixels) << std::hex << c.colour;
    }
}

TEST_F(TexturedPixelTest, TextureWindowFoldsCoordinatesIntoItsCell) {
    // Mask 1 (8 texels), offset 1: u 0-3 read texels 8-11.
    gp0({0xE2000000 | 1 << 10 | 1});
    sprite(0x10A, 0);
    EXPECT_EQ(row(), (std::vector<std::uint16_t>{9, 10, 11, 12}));
}

TEST_F(TexturedPixelTest, SemiTransparencyBlendsOnlyTexelsWithBit15) {
    struct Case {
        int mode;
        std::uint16_t withBit15;
    };
    // Background 16 in each channel, texel 8.
    const std::vector<Case> cases = {{0, 12}, {1, 24}, {2, 8}, {3, 18}};
    setPixel(640, 1, 0x8000 | 8 << 10 | 8 << 5 | 8);
    setPixel(641, 1, 8 << 10 | 8 << 5 | 8);
    for (const Case& c : cases) {
        gp0({0x02808080, xy(96, 100), xy(16, 1)});
        gp0({0xE100010A | static_cast<std::uint32_t>(c.mode) << 5, 0x67000000, xy(100, 100), 0x0100, 0x00010002});
        const std::uint16_t gray = c.withBit15;
        EXPECT_EQ(pixel(100, 100), 0x8000 | gray << 10 | gray << 5 | gray) << "mode " << c.mode;
        EXPECT_EQ(pixel(101, 100), 8 << 10 | 8 << 5 | 8) << "mode " << c.mode;
    }
}

// Modulation scales each texel channel by colour / 128 and saturates; a
// colour of 128 gives the texel back, but only while nothing is dithered.
TEST_F(TexturedPixelTest, ModulationScalesTexelsAndDitheringStillAppliesToNeutralColours) {
    struct Case {
        std::uint32_t colour;
        bool dither;
        std::uint16_t pixel;
    };
    constexpr auto rgb = [](int r, int g, int b) { return static_cast<std::uint16_t>(b << 10 | g << 5 | r); };
    // Texel (31, 8, 0); pixel (100, 100) dithers by -4.
    setPixel(640, 2, rgb(31, 8, 0));
    const std::vector<Case> cases = {
        {0x808080, false, rgb(31, 8, 0)}, {0x404040, false, rgb(15, 4, 0)}, {0xFFFFFF, false, rgb(31, 15, 0)},
        {0x000000, false, rgb(0, 0, 0)},  {0x808080, true, rgb(30, 7, 0)},  {0x404040, true, rgb(15, 3, 0)},
    };
    for (const Case& c : cases) {
        GPU_SetDitherModel(c.dither ? 1 : 0);
        gp0({0x02000000, xy(96, 100), xy(16, 1)});
        // A flat textured triangle whose every pixel samples u 0, v 2 of the 15-bit page.
        gp0({0xE1000200, 0x24000000 | c.colour, xy(100, 100), 0x0200, xy(104, 100), 0x010A0200, xy(100, 104), 0x0200});
        EXPECT_EQ(pixel(100, 100), c.pixel) << std::hex << c.colour << (c.dither ? " dithered" : "");
    }
}

TEST_F(PixelTest, UntexturedSemiTransparencyBlendsEveryPixel) {
    // Background (16,16,16) under a flat semi-transparent tile of (64,0,255) in mode 1.
    gp0({0x02808080, xy(0, 0), xy(16, 1)});
    gp0({0xE1000020, 0x62FF0040, xy(0, 0), 0x00010001});
    EXPECT_EQ(pixel(0, 0), 31 << 10 | 16 << 5 | 24);
}

TEST_F(PixelTest, MaskBitsRefuseMarkedPixelsAndMarkTheRest) {
    setPixel(1, 0, 0x8000);
    gp0({0xE6000003, 0x600000FF, xy(0, 0), 0x00010003});
    EXPECT_EQ(pixel(0, 0), 0x801F);
    EXPECT_EQ(pixel(1, 0), 0x8000);
    EXPECT_EQ(pixel(2, 0), 0x801F);
}

TEST_F(PixelTest, FillCoversWholeColumnsIgnoringAreaAndMask) {
    for (int x = 0x3E0; x < 0x400; ++x) {
        setPixel(x, 7, 0x8000);
    }
    gp0({0xE6000002, 0xE3000000, 0xE4000000, 0x020000FF, xy(0x3FF, 7), 0x00010001});
    EXPECT_EQ(pixel(0x3EF, 7), 0x8000);
    for (int x = 0x3F0; x < 0x400; ++x) {
        EXPECT_EQ(pixel(x, 7), kRed) << x;
    }
    EXPECT_EQ(pixel(0, 7), 0);
}

TEST_F(PixelTest, OverlappingCopyMovesEachRowIn128PixelPiecesReadBeforeWritten) {
    for (int x = 0; x < 200; ++x) {
        setPixel(x, 3, static_cast<std::uint16_t>(x));
    }
    gp0({0x80000000, xy(0, 3), xy(1, 3), 0x000100C8});
    // Pixel 128 is written by the first piece before the second reads it.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {128, 127}, {129, 127}, {130, 129}, {200, 199}};
    for (const auto& [x, value] : expected) {
        EXPECT_EQ(pixel(x, 3), value) << x;
    }
}

TEST_F(PixelTest, SpritesWrapTheirPositionAtElevenBitsAndPolygonsDoNot) {
    // x -1000 plus offset -1000 is -2000, which wraps to 48 for a sprite.
    gp0({0xE5000000 | xy(-1000, 0), 0x680000FF, xy(-1000, 0)});
    gp0({0x200000FF, xy(-1000, 0), xy(-1000, 8), xy(-990, 0)});
    EXPECT_EQ(coverage(64, 1).find('#'), 48u);
    EXPECT_EQ(coverage(64, 1).rfind('#'), 48u);
}

}  // namespace
}  // namespace gpu_test
