// The model draws on its own thread while commands go on: every access to
// VRAM from the command side must see the drawing of every command before
// it, and no drawing may see what a later command changed. Each test first
// keeps the drawing thread busy for a while, in a part of VRAM the test
// does not look at, so an access that did not wait would find the drawing
// still to come.
#include <vector>

#include "gpu_fixture.h"
#include "kit/gpu/VramArea.h"
#include "support/kit_state.h"

namespace gpu_test {
namespace {

constexpr std::uint16_t kRed = 0x001F;
constexpr std::uint16_t kGreen = 0x03E0;
constexpr std::uint32_t kRedWord = 0x0000FF;
constexpr std::uint32_t kGreenWord = 0x00FF00;

// A 15-bit texture page at (64, 0), and a 4-bit one at the same place.
constexpr std::uint32_t kDrawModePage15 = 0xE1000101;
constexpr std::uint32_t kDrawModePage4 = 0xE1000001;
constexpr int kPageX = 64;

std::uint32_t xy(int x, int y) {
    return static_cast<std::uint32_t>(y & 0x7FF) << 16 | static_cast<std::uint32_t>(x & 0x7FF);
}

// The colour word that draws the 15-bit `pixel`.
std::uint32_t colourWord(std::uint16_t pixel) {
    return static_cast<std::uint32_t>(pixel & 0x1F) << 3 | static_cast<std::uint32_t>((pixel >> 5) & 0x1F) << 11 |
           static_cast<std::uint32_t>((pixel >> 10) & 0x1F) << 19;
}

std::uint32_t clutAttribute(int x, int y) { return static_cast<std::uint32_t>(x / 16 | y << 6) << 16; }

class DrawingThreadTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        openLeftHalf();
    }

    static void openLeftHalf() { gp0({0xE3000000, 0xE4000000 | 511 << 10 | 511, 0xE5000000}); }

    // Gouraud triangles in VRAM's right half, a few milliseconds of drawing
    // and more than the model hands its drawing thread at once; the draw
    // area is the left half again afterwards.
    static void keepDrawingBusy() {
        gp0({0xE3000000 | 512, 0xE4000000 | 511 << 10 | 1023});
        for (int i = 0; i < 40; ++i) {
            gp0({0x30FF0000, xy(512, 0), 0x0000FF00, xy(767 - i, 0), 0x00FF0000, xy(512, 255 - i)});
        }
        openLeftHalf();
    }

    static void rectangle(std::uint32_t colour, int x, int y, int width, int height) {
        gp0({0x60000000 | colour, xy(x, y), xy(width, height)});
    }

    static void upload(int x, int y, const std::vector<std::uint16_t>& pixels) {
        const int width = static_cast<int>(pixels.size());
        gp0({0xA0000000, xy(x, y), xy(width, 1)});
        for (int i = 0; i < width; i += 2) {
            const std::uint32_t high = i + 1 < width ? pixels[i + 1] : 0;
            gp0({high << 16 | pixels[i]});
        }
    }

    // A raw textured sprite of one row from texel (0, 0).
    static void sprite(int x, int y, int width, std::uint32_t clut) { gp0({0x65000000, xy(x, y), clut, xy(width, 1)}); }
};

TEST_F(DrawingThreadTest, ClutLoadsSeeWhatWasDrawnOverTheClut) {
    gp0({kDrawModePage4});
    upload(kPageX, 0, {0x1111});  // texels 0-3 all take entry 1
    keepDrawingBusy();
    rectangle(kRedWord, 0, 500, 16, 1);
    sprite(10, 10, 4, clutAttribute(0, 500));
    EXPECT_EQ(pixel(10, 10), kRed);
}

TEST_F(DrawingThreadTest, ReadBacksSeeWhatWasJustDrawn) {
    keepDrawingBusy();
    rectangle(kRedWord, 0, 0, 2, 1);
    gp0({0xC0000000, xy(0, 0), xy(2, 1)});
    EXPECT_EQ(gpuRead(), std::uint32_t{kRed} << 16 | kRed);
}

// The primitive must sample the texels as they were, and the upload must
// land on top of what was drawn before it.
TEST_F(DrawingThreadTest, UploadsWaitForDrawingThatReadsOrWritesWhereTheyLand) {
    gp0({kDrawModePage15});
    upload(kPageX, 0, {kRed});
    keepDrawingBusy();
    gp0({0xE4000000 | 63 << 10 | 63});  // drawing nowhere near the page it samples
    sprite(20, 20, 1, 0);
    upload(kPageX, 0, {kGreen});
    openLeftHalf();
    rectangle(kRedWord, 30, 20, 2, 1);
    upload(30, 20, {kGreen});
    EXPECT_EQ(pixel(20, 20), kRed);
    EXPECT_EQ(pixel(30, 20), kGreen);
    EXPECT_EQ(pixel(31, 20), kRed);
}

TEST_F(DrawingThreadTest, FillsAndCopiesKeepTheirPlaceAmongPrimitives) {
    keepDrawingBusy();
    rectangle(kRedWord, 0, 40, 16, 1);
    gp0({0x80000000, xy(0, 40), xy(0, 41), xy(16, 1)});  // copy the red row down
    gp0({0x02000000 | kGreenWord, xy(0, 40), xy(16, 1)});
    rectangle(kRedWord, 0, 40, 1, 1);
    EXPECT_EQ(pixel(0, 40), kRed);
    EXPECT_EQ(pixel(1, 40), kGreen);
    EXPECT_EQ(pixel(1, 41), kRed);
}

// A draw area, offset or dither switch changed right after a command does
// not reach its drawing.
TEST_F(DrawingThreadTest, DrawingKeepsTheRegistersAndSwitchesOfItsCommand) {
    const std::vector<std::uint32_t> gouraud = {0xE1000200, 0x30000000, xy(0, 60), 0x00FFFFFF,
                                                xy(8, 60),  0x0000FF00, xy(0, 68)};
    GPU_SetDitherModel(1);
    for (std::uint32_t word : gouraud) {
        gp0({word});
    }
    const std::vector<std::uint16_t> dithered = {pixel(1, 61), pixel(2, 62), pixel(3, 61)};

    GPU_Power();
    openLeftHalf();
    keepDrawingBusy();
    gp0({0xE4000000 | 100 << 10 | 3});
    rectangle(kRedWord, 0, 80, 8, 1);
    openLeftHalf();
    for (std::uint32_t word : gouraud) {
        gp0({word});
    }
    GPU_SetDitherModel(0);
    gp0({0xE5000000 | 5});
    EXPECT_EQ(pixel(3, 80), kRed);
    EXPECT_EQ(pixel(4, 80), 0) << "outside the draw area the rectangle was sent under";
    EXPECT_EQ((std::vector<std::uint16_t>{pixel(1, 61), pixel(2, 62), pixel(3, 61)}), dithered);
}

// More CLUT loads than the model keeps copies of, and more primitives than
// its ring holds, while the drawing runs behind: each primitive still
// draws with its own CLUT, in order.
TEST_F(DrawingThreadTest, EveryPrimitiveDrawsWithItsOwnClutWhileTheDrawingRunsBehind) {
    constexpr int kCluts = 300;
    constexpr int kDots = 5000;
    const auto colourOf = [](int i) { return static_cast<std::uint16_t>(i + 1); };
    gp0({0xE1000081});  // the 8-bit page at (64, 0)
    upload(kPageX, 0, {0x0101});
    for (int i = 0; i < kCluts; ++i) {
        upload(256 * (i % 2), 300 + i / 2, std::vector<std::uint16_t>(256, colourOf(i)));
    }
    keepDrawingBusy();
    gp0({0xE4000000 | 199 << 10 | 511});  // the CLUTs lie outside what is drawn
    for (int i = 0; i < kDots; ++i) {
        rectangle(colourWord(static_cast<std::uint16_t>(i + 1)), i % 500, 120 + i / 500, 1, 1);
    }
    keepDrawingBusy();
    gp0({0xE4000000 | 199 << 10 | 511});
    for (int i = 0; i < kCluts; ++i) {
        sprite(i, 100, 1, clutAttribute(256 * (i % 2), 300 + i / 2));
    }
    for (int i = 0; i < kCluts; ++i) {
        ASSERT_EQ(pixel(i, 100), colourOf(i)) << i;
    }
    for (int i = 0; i < kDots; ++i) {
        ASSERT_EQ(pixel(i % 500, 120 + i / 500), i + 1) << i;
    }
}

// A state saved right after drawing holds it; a state loaded, or power
// applied, while drawing is under way is not drawn over afterwards.
TEST_F(DrawingThreadTest, StatesAndPowerSeeTheDrawingBeforeThem) {
    const std::vector<std::uint8_t> clear = testsupport::saveKitState(GPU_StateAction);
    keepDrawingBusy();
    rectangle(kRedWord, 0, 0, 1, 1);
    const std::vector<std::uint8_t> drawn = testsupport::saveKitState(GPU_StateAction);

    keepDrawingBusy();
    rectangle(kGreenWord, 0, 0, 1, 1);
    ASSERT_EQ(testsupport::loadKitState(GPU_StateAction, drawn), 1);
    EXPECT_EQ(pixel(0, 0), kRed);

    keepDrawingBusy();
    rectangle(kGreenWord, 0, 0, 1, 1);
    ASSERT_EQ(testsupport::loadKitState(GPU_StateAction, clear), 1);
    EXPECT_EQ(pixel(0, 0), 0);

    keepDrawingBusy();
    rectangle(kGreenWord, 0, 0, 1, 1);
    GPU_Power();
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(1023, 0), 0);
}

// What a probe reads is settled for the rectangle it asks about.
TEST_F(DrawingThreadTest, SettledRectanglesHoldTheirDrawing) {
    keepDrawingBusy();
    rectangle(kRedWord, 100, 100, 1, 1);
    orvanta_gpu_settle(100, 100, 1, 1);
    EXPECT_EQ(orvanta_gpu_unsettled_vram()[100 * 1024 + 100], kRed);
}

// Transfers and texture pages wrap at VRAM's edges: what a wait compares
// must cover the pixels past the edge too, and nothing beside them.
TEST(VramAreaTest, RectanglesWrapAtBothEdgesAndMeetOnlyWhatTheyCover) {
    using kit::gpu::VramArea;
    struct Case {
        VramArea first;
        VramArea second;
        bool meet;
    };
    const std::vector<Case> cases = {
        {VramArea::ofRectangle(1000, 0, 64, 1), VramArea::ofRectangle(0, 0, 1, 1), true},
        {VramArea::ofRectangle(1000, 0, 64, 1), VramArea::ofRectangle(40, 0, 1, 1), false},
        {VramArea::ofRectangle(0, 500, 1, 20), VramArea::ofRectangle(0, 7, 1, 1), true},
        {VramArea::ofRectangle(0, 500, 1, 20), VramArea::ofRectangle(0, 8, 1, 1), false},
        {VramArea::ofRectangle(0, 0, 320, 240), VramArea::ofRectangle(0, 240, 16, 1), false},
        {VramArea::ofRectangle(0, 0, 320, 240), VramArea::ofRectangle(319, 239, 16, 1), true},
        {VramArea::ofRectangle(0, 0, 0, 10), VramArea::ofRectangle(0, 0, 1024, 512), false},
        {VramArea::ofClippedBox(0, 0, 1023, 1023), VramArea::ofRectangle(0, 511, 1, 1), true},
        {VramArea::ofClippedBox(10, 0, 9, 511), VramArea::ofRectangle(0, 0, 1024, 512), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.first.meets(c.second), c.meet) << &c - cases.data();
        EXPECT_EQ(c.second.meets(c.first), c.meet) << &c - cases.data();
    }
    VramArea grown;
    for (int i = 0; i <= VramArea::kBoxes; ++i) {
        grown.add(VramArea::ofRectangle(i * 100, 0, 10, 10));
    }
    EXPECT_TRUE(grown.meets(VramArea::ofRectangle(800, 5, 1, 1))) << "the last box widened to take the ninth";
}

}  // namespace
}  // namespace gpu_test
