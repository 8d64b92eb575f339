// The model draws on its own thread while commands go on: every access to
// VRAM from the command side must see the drawing of every command before
// it, and no drawing may see what a later command changed. Each test first
// keeps the drawing thread busy for a while, in a part of VRAM the test
// does not look at, so an access that did not wait would find the drawing
// still to come. A model held to one CPU draws each command inline instead,
// and must give the same pixels: every test runs both ways.
#include <sched.h>

#include <vector>

#include "gpu_fixture.h"
#include "kit/gpu/DrawQueue.h"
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

class DrawingThreadTest : public GpuTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        orvanta_gpu_set_drawing_thread(GetParam());
        GpuTest::SetUp();
        openLeftHalf();
    }

    void TearDown() override {
        GpuTest::TearDown();
        orvanta_gpu_set_drawing_thread(-1);
    }

    static bool drawsOnItsOwnThread() { return GetParam() == 1; }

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

    // Pixels read back through GPUREAD, which settles what it reads first.
    static std::vector<std::uint16_t> readBack(int x, int y, int width) {
        gp0({0xC0000000, xy(x, y), xy(width, 1)});
        std::vector<std::uint16_t> pixels;
        for (int i = 0; i < width; i += 2) {
            const std::uint32_t word = gpuRead();
            pixels.push_back(static_cast<std::uint16_t>(word));
            pixels.push_back(static_cast<std::uint16_t>(word >> 16));
        }
        pixels.resize(static_cast<std::size_t>(width));
        return pixels;
    }
};

TEST_P(DrawingThreadTest, ClutLoadsSeeWhatWasDrawnOverTheClut) {
    gp0({kDrawModePage4});
    upload(kPageX, 0, {0x1111});  // texels 0-3 all take entry 1
    keepDrawingBusy();
    rectangle(kRedWord, 0, 500, 16, 1);
    sprite(10, 10, 4, clutAttribute(0, 500));
    EXPECT_EQ(pixel(10, 10), kRed);
}

TEST_P(DrawingThreadTest, ReadBacksSeeWhatWasJustDrawn) {
    keepDrawingBusy();
    rectangle(kRedWord, 0, 0, 2, 1);
    gp0({0xC0000000, xy(0, 0), xy(2, 1)});
    EXPECT_EQ(gpuRead(), std::uint32_t{kRed} << 16 | kRed);
}

// The primitive must sample the texels as they were, and the upload must
// land on top of what was drawn before it.
TEST_P(DrawingThreadTest, UploadsWaitForDrawingThatReadsOrWritesWhereTheyLand) {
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

TEST_P(DrawingThreadTest, FillsAndCopiesKeepTheirPlaceAmongPrimitives) {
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
TEST_P(DrawingThreadTest, DrawingKeepsTheRegistersAndSwitchesOfItsCommand) {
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
TEST_P(DrawingThreadTest, EveryPrimitiveDrawsWithItsOwnClutWhileTheDrawingRunsBehind) {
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
TEST_P(DrawingThreadTest, StatesAndPowerSeeTheDrawingBeforeThem) {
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
TEST_P(DrawingThreadTest, SettledRectanglesHoldTheirDrawing) {
    keepDrawingBusy();
    rectangle(kRedWord, 100, 100, 1, 1);
    orvanta_gpu_settle(100, 100, 1, 1);
    EXPECT_EQ(orvanta_gpu_unsettled_vram()[100 * 1024 + 100], kRed);
}

// A capture holds the rectangle as the commands before it left it, asked
// for while their drawing is still to come, though later commands draw
// over it or upload onto it; a rectangle nothing pending writes is taken
// at once, and numbers start again after a release. (The store of copies
// grows by waiting for all drawing: the first copy is the largest, so the
// others find room.)
TEST_P(DrawingThreadTest, CapturesHoldWhatTheCommandsBeforeThemDrew) {
    keepDrawingBusy();
    const std::uint32_t untouched = orvanta_gpu_capture(200, 200, 64, 1);
    rectangle(kRedWord, 100, 100, 2, 1);
    gp0({0x02000000 | kRedWord, xy(1008, 60), xy(32, 1)});
    const std::uint32_t drawn = orvanta_gpu_capture(100, 100, 2, 1);
    const std::uint32_t wrapped = orvanta_gpu_capture(1020, 60, 8, 1);
    rectangle(kGreenWord, 100, 100, 2, 1);
    upload(1020, 60, {kGreen, kGreen, kGreen, kGreen});

    const auto pixels = [](std::uint32_t capture, int count) {
        const std::uint16_t* first = orvanta_gpu_captured(capture);
        return std::vector<std::uint16_t>(first, first + count);
    };
    EXPECT_EQ(pixels(drawn, 2), std::vector<std::uint16_t>(2, kRed));
    EXPECT_EQ(pixels(wrapped, 8), std::vector<std::uint16_t>(8, kRed));
    EXPECT_EQ(pixels(untouched, 64), std::vector<std::uint16_t>(64, 0));
    EXPECT_EQ(pixel(100, 100), kGreen);
    EXPECT_EQ(pixel(1020, 60), kGreen);

    orvanta_gpu_release_captures();
    EXPECT_EQ(orvanta_gpu_captured(1), nullptr);
    EXPECT_EQ(orvanta_gpu_capture(100, 100, 1, 1), 0u);
    EXPECT_EQ(pixels(0, 1), std::vector<std::uint16_t>{kGreen});
}

// Reads wait for the drawing that may write what they read, found from
// each job's own bounds: corners after the offset, clipped to the draw area;
// a fill's or copy's rectangle, wrapping at VRAM's edges. Each case reads
// back pixels just past an edge of the tiles the waits are kept by (every
// 32 pixels across and 16 down) or past VRAM's edge.
TEST_P(DrawingThreadTest, ReadsWaitForPrimitivesWhereverTheirBoundsReach) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> commands;
        int x;
        int y;
        int width;
        std::vector<std::uint16_t> expected;
    };
    const std::uint32_t redTriangle = 0x20000000 | kRedWord;
    const std::vector<Case> cases = {
        {"triangle reaching across a tile column",
         {redTriangle, xy(0, 200), xy(33, 200), xy(0, 233)},
         31,
         200,
         2,
         {kRed, kRed}},
        {"triangle reaching down a tile row",
         {redTriangle, xy(0, 200), xy(33, 200), xy(0, 233)},
         0,
         223,
         2,
         {kRed, kRed}},
        {"triangle moved across tiles by the offset",
         {0xE5000000 | 14 << 11 | 25, redTriangle, xy(0, 0), xy(10, 0), xy(0, 10)},
         33,
         14,
         2,
         {kRed, kRed}},
        {"triangle clipped by the draw area",
         {0xE3000000 | 300 << 10 | 40, redTriangle, xy(0, 300), xy(100, 300), xy(0, 400)},
         38,
         300,
         3,
         {0, 0, kRed}},
        {"line ending past a tile column", {0x40000000 | kRedWord, xy(30, 120), xy(40, 120)}, 39, 120, 2, {kRed, kRed}},
        {"sprite hanging off the left edge",
         {0x60000000 | kRedWord, xy(-4, 100), xy(8, 1)},
         0,
         100,
         5,
         {kRed, kRed, kRed, kRed, 0}},
        {"fill wrapping past the right edge",
         {0x02000000 | kRedWord, xy(1008, 60), xy(32, 1)},
         14,
         60,
         3,
         {kRed, kRed, 0}},
        {"fill wrapping past the bottom edge", {0x02000000 | kRedWord, xy(0, 508), xy(16, 8)}, 0, 3, 1, {kRed}},
        {"copy landing past the right edge",
         {0x02000000 | kGreenWord, xy(96, 50), xy(16, 1), 0x80000000, xy(96, 50), xy(1020, 50), xy(8, 1)},
         2,
         50,
         2,
         {kGreen, kGreen}},
    };
    for (const Case& c : cases) {
        GPU_Power();
        openLeftHalf();
        keepDrawingBusy();
        for (std::uint32_t word : c.commands) {
            gp0({word});
        }
        EXPECT_EQ(readBack(c.x, c.y, c.width), c.expected) << c.what;
    }
}

// A read waits for the old job that drew what it reads, and draws no
// further: the newer jobs, fewer than the model hands its drawing thread at
// once, are still to come.
TEST_P(DrawingThreadTest, ReadsWaitForTheOldJobTheyNeedAndNotForNewerOnes) {
    if (!drawsOnItsOwnThread()) {
        GTEST_SKIP() << "drawn inline, no job is newer than what was drawn";
    }
    keepDrawingBusy();
    rectangle(kRedWord, 0, 300, 4, 1);
    for (int i = 0; i < 3; ++i) {
        rectangle(kGreenWord, 100, 300 + i, 4, 1);
    }
    orvanta_gpu_settle(0, 300, 4, 1);
    const std::uint16_t* unsettled = orvanta_gpu_unsettled_vram();
    EXPECT_EQ(unsettled[300 * 1024 + 3], kRed);
    EXPECT_EQ(unsettled[300 * 1024 + 100], 0);
    EXPECT_EQ(pixel(100, 302), kGreen) << "and all drawing is done once VRAM is taken";
}

// Texture pages are as wide as their depth makes them and wrap at VRAM's
// right edge: an upload anywhere in a page waits for the primitives that
// sample it.
TEST_P(DrawingThreadTest, UploadsWaitForPrimitivesSamplingAnyPartOfTheirPage) {
    struct Case {
        const char* what;
        std::uint32_t drawMode;
        int u;
        int uploadX;
    };
    const std::vector<Case> cases = {
        {"the far column of a 15-bit page", 0xE1000101, 255, 64 + 255},
        {"a 15-bit page wrapping past the right edge", 0xE100010F, 100, (960 + 100) % 1024},
    };
    for (const Case& c : cases) {
        GPU_Power();
        openLeftHalf();
        gp0({c.drawMode});
        upload(c.uploadX, 0, {kRed});
        keepDrawingBusy();
        gp0({0x65000000, xy(20, 20), static_cast<std::uint32_t>(c.u), xy(1, 1)});
        upload(c.uploadX, 0, {kGreen});
        EXPECT_EQ(pixel(20, 20), kRed) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, DrawingThreadTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "OnItsOwnThread" : "Inline";
                         });

// The model draws inline only where a second thread could not run beside
// the first.
TEST(DrawingPlacement, FollowsHowManyCpusTheProcessMayRunOn) {
    using Placement = kit::gpu::DrawQueue::Placement;
    struct Case {
        std::vector<int> cpus;
        Placement expected;
    };
    const std::vector<Case> cases = {
        {{0}, Placement::commandThread},
        {{5}, Placement::commandThread},
        {{0, 1}, Placement::ownThread},
        {{2, 7}, Placement::ownThread},
        {{0, 1, 2, 3, 4, 5, 6, 7}, Placement::ownThread},
    };
    for (const Case& c : cases) {
        cpu_set_t affinity;
        CPU_ZERO(&affinity);
        for (int cpu : c.cpus) {
            CPU_SET(cpu, &affinity);
        }
        EXPECT_EQ(kit::gpu::DrawQueue::placementFor(affinity), c.expected) << c.cpus.size() << " CPUs";
    }
}

}  // namespace
}  // namespace gpu_test
