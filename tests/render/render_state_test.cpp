/*
 * Drives RenderState through a whole emulated machine: GPU commands are written to the GP0 and GP1
 * ports, buildDisplay turns the current display area into a present image, and shots are read back
 * as PPM files to check pixels. The device path presents straight from VRAM; the record path
 * replays sealed frame records through shaders and logs a comparison against the GPU model's VRAM.
 * Further cases cover host images, panes and pane-host callbacks, sink idling, VRAM helpers, frame
 * sequences, restored canvas state, and the clip ring with its delays and letterbox. The plain
 * TEST cases call free functions without a fixture machine.
 */
#include "psx/render/RenderState.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/letterbox.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::PixelSize;
using psx::render::letterbox;
using psx::render::PresentClip;
using psx::render::RenderState;
using testsupport::anyLineContains;

// Every port write below goes through the core's memory bus tagged as a mapped store.
constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kGp0 = 0x1F801810;
constexpr std::uint32_t kGp1 = 0x1F801814;

// A PPM file's size and RGB bytes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // Row-major with three bytes per pixel: in a 4-wide picture, (2, 1) starts at byte (1*4+2)*3 =
    // 18.
    std::array<std::uint8_t, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture readPpm(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    Picture picture;
    // The header is parsed from a text copy; %n records how many characters the magic and three
    // numbers used.
    const std::string text(bytes.begin(), bytes.end());
    int maxValue = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue, &consumed) != 3) {
        // A header that does not parse gives a zero-size picture with no bytes, so the callers'
        // width checks fail.
        return {};
    }
    // The +1 skips the single whitespace byte that follows the maximum value in a P6 header;
    // maxValue itself is not checked.
    picture.rgb.assign(bytes.begin() + consumed + 1, bytes.end());
    return picture;
}

using Rgb = std::array<std::uint8_t, 3>;

// A machine with its own render device showing a 320x240 display of VRAM's
// top-left corner; its log lines are caught.
class RenderStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh machine each time; the looping tests call SetUp again so each case starts from
        // scratch.
        game = testsupport::makeGame();
        gp1(0x08000001);                       // 320 wide, NTSC, 15-bit
        gp1(0x07000000 | (256u << 10) | 16u);  // lines 16-256
    }

    void gp0(std::uint32_t word) { game->core.mem_w32(kGp0, word, kMapped); }
    void gp1(std::uint32_t word) { game->core.mem_w32(kGp1, word, kMapped); }
    // Fills a VRAM rectangle (x and width in steps of 16) with a 24-bit colour.
    void fill(std::uint32_t colour, int x, int y, int width, int height) {
        // The command word carries the colour in its low 24 bits; the next two words pack y over x
        // and height over width, 16 bits each.
        gp0(0x02000000 | colour);
        gp0(static_cast<std::uint32_t>(y << 16 | x));
        gp0(static_cast<std::uint32_t>(height << 16 | width));
    }
    void buildDisplay(const psx::present::FrameRecord* current = nullptr) {
        // The presented rect and scanout window are read from the core's display state; current
        // names the sealed record to draw, or none.
        render().buildDisplay(psx::present::DisplayPresenter::presentedRect(game->core),
                              psx::present::DisplayPresenter::scanoutWindow(game->core), {.current = current});
    }
    RenderState& render() { return game->render(); }
    Picture screen() {
        const std::filesystem::path path = scratch / "screen.ppm";
        // If presentShot fails, the read below returns an empty picture and the caller's size
        // checks fail.
        EXPECT_TRUE(render().presentShot(path.c_str()));
        return readPpm(path);
    }

    std::unique_ptr<Game> game;
    testsupport::ScratchDirectory scratch{"render-state"};
    // Collects every log line for the whole test, unlike captureLines, which holds only the lines
    // from one call.
    testsupport::LogCapture log;
};

TEST_F(RenderStateTest, APresentShotBeforeAnyBuildWritesNothingAndWarns) {
    const std::filesystem::path path = scratch / "early.png";
    // Nothing has been built yet, so there is no present image to write.
    EXPECT_FALSE(render().presentShot(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.contains("[present_shot:warn] no present image yet, nothing captured for " + path.string()));
}

TEST_F(RenderStateTest, TheDevicePathPresentsTheDevicePicture) {
    // The device path presents VRAM directly instead of replaying records, so recordDrawn stays
    // false.
    game->core.renderSubstrate.renderPath = psx::present::RenderPath::device;
    fill(0x0000F8, 0, 0, 320, 240);  // red
    buildDisplay();
    EXPECT_FALSE(render().recordDrawn());
    EXPECT_TRUE(render().picturePending());
    EXPECT_EQ(render().builds(), 1u);
    EXPECT_TRUE(log.contains("[render] present image 960x720"));
    const Picture picture = screen();
    ASSERT_EQ(picture.width, 960);
    ASSERT_EQ(picture.height, 720);
    // The red fill reaches 255; both the centre and a near-corner pixel fall inside the 320x240
    // display scaled to 960x720.
    EXPECT_EQ(picture.at(480, 360), (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.at(5, 5), (Rgb{255, 0, 0}));
    // show consumes the pending picture.
    render().show();
    EXPECT_FALSE(render().picturePending());
}

// A 24-bit display (a movie) is presented from the device's VRAM as bytes,
// even on the record path.
TEST_F(RenderStateTest, A24BitDisplayPresentsTheDevicePictureAsBytes) {
    gp1(0x08000011);                 // 320 wide, 24-bit
    // Width 496 covers the 960 bytes of a 320-pixel 24-bit row, which is 480 halfwords rounded up
    // to a multiple of 16.
    fill(0x0000F8, 0, 0, 496, 240);  // halfwords 0x001f: bytes 1f 00 1f 00 ...
    buildDisplay();
    EXPECT_FALSE(render().recordDrawn());
    const Picture picture = screen();
    ASSERT_EQ(picture.width, 960);
    EXPECT_EQ(picture.at(480, 360), (Rgb{0x1f, 0, 0x1f}));  // column 160: bytes 480-482
    EXPECT_EQ(picture.at(483, 360), (Rgb{0, 0x1f, 0}));     // column 161: bytes 483-485
}

TEST_F(RenderStateTest, HostPicturesFadeBetweenBlackAndFullAndAnEmptyOneIsNotBuilt) {
    // 4x3 RGBA pixels; the loop then sets only green and alpha.
    const std::vector<std::uint8_t> green(std::size_t{4} * 3 * 4, 0);
    std::vector<std::uint8_t> pixels = green;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i + 1] = 200;
        pixels[i + 3] = 255;
    }
    // Zero width and then zero height: neither call may count a build or leave a picture pending.
    render().buildImage(pixels.data(), {0, 3}, 1.0f);
    render().buildImage(pixels.data(), {4, 0}, 1.0f);
    EXPECT_EQ(render().builds(), 0u);
    EXPECT_FALSE(render().picturePending());

    struct Case {
        float fade;
        std::uint8_t green;
    };
    // Fades clamp to 0..1: -0.5 gives black, and 7.0 gives the same green 200 as 1.0.
    for (const Case c : {Case{-0.5f, 0}, Case{1.0f, 200}, Case{7.0f, 200}}) {
        render().buildImage(pixels.data(), {4, 3}, c.fade);
        EXPECT_EQ(screen().at(480, 360), (Rgb{0, c.green, 0})) << "fade " << c.fade;
    }
    EXPECT_EQ(render().builds(), 3u);
}

TEST_F(RenderStateTest, InPaneModeTheShowGoesToThePaneHostOnlyWithBothCallbacks) {
    game->core.renderSubstrate.renderPath = psx::present::RenderPath::device;
    // Pane mode sizes the present image to the pane rather than the sink.
    render().presentToPane({320, 400});
    EXPECT_EQ(render().presentImageSize(), (PixelSize{320, 400}));
    int rebuilds = 0;
    int shows = 0;
    // With only rebuild set, the build below leaves nothing pending.
    render().setPaneHost({.rebuild = [&] { ++rebuilds; }, .show = nullptr});
    buildDisplay();
    EXPECT_FALSE(render().picturePending());
    render().show();
    render().setPaneHost({.rebuild = [&] { ++rebuilds; }, .show = [&] { ++shows; }});
    buildDisplay();
    EXPECT_TRUE(render().picturePending());
    render().show();
    // The second show finds nothing pending, so after both builds and all three shows each
    // callback has run once.
    render().show();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(render().presentSize(), (PixelSize{320, 400}));
    // With no swapchain, neither counter moves.
    EXPECT_EQ(render().sinkIdle().presented + render().sinkIdle().skipped, 0u) << "no swapchain in pane mode";
    EXPECT_EQ(render().clip().heldFrames(), 0) << "pane pictures stay out of the clip";
}

// Panes are drawn in order into the present image; one without a texture is
// skipped. The screen letterboxes the square image.
TEST_F(RenderStateTest, PanesAreDrawnIntoThePresentImageAndTheScreenLetterboxesIt) {
    render().presentToPane({64, 64});
    // useWhite draws the device's white texture tinted red, so this pane needs no texture of its
    // own.
    const psx::render::Pane red{
        .useWhite = true, .x = 0, .y = 0, .width = 32, .height = 64, .seam = {0, 0, 64, 64}, .tint = {1, 0, 0, 0}};
    // This pane has neither a texture nor useWhite, so it is counted but skipped; the log below
    // reports 1 of 2.
    const psx::render::Pane missing{.x = 32, .y = 0, .width = 32, .height = 64, .seam = {0, 0, 64, 64}};
    const std::array<psx::render::Pane, 2> panes{red, missing};
    const auto lines = testsupport::captureLines("pane", [&] { render().buildPanes(panes); });
    EXPECT_TRUE(anyLineContains(lines, "[pane] 1 of 2 pane(s) drawn into 64x64"));
    EXPECT_EQ(render().builds(), 1u);
    const Picture picture = screen();
    // The square image fills the 720 rows of the 960x720 shot at x 120 to 839: 60 is in the left
    // bar, 220 in the red left half, 700 maps to image x of about 51 in the undrawn right half,
    // and 900 is in the right bar.
    EXPECT_EQ(picture.at(60, 360), (Rgb{0, 0, 0})) << "left bar";
    EXPECT_EQ(picture.at(220, 360), (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.at(700, 360), (Rgb{0, 0, 0}));
    EXPECT_EQ(picture.at(900, 360), (Rgb{0, 0, 0})) << "right bar";
}

TEST_F(RenderStateTest, TheSinkLogsOneLineWhenItGoesIdleAndOneWhenItResumes) {
    psx::render::SinkIdleState state;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // With no command buffer and no window there is no image, and each call counts one skip.
    EXPECT_EQ(psx::render::acquireSink(state, nullptr, nullptr, width, height), nullptr);
    EXPECT_EQ(psx::render::acquireSink(state, nullptr, nullptr, width, height), nullptr);
    EXPECT_EQ(state.skipped, 2u);
    EXPECT_TRUE(state.idle);
    // The idle line is logged once, on the first skip, with the count at that moment, which is 1.
    EXPECT_EQ(log.count("[sinkidle] sink idle, no swapchain image (skipped 1, presented 0); the guest keeps running"),
              1u);

    psx::render::RenderDevice& device = game->device;
    // acquireSink now needs a real window and command buffer, so the device is brought up.
    device.bringUp();
    SDL_GPUCommandBuffer* commands = device.acquire();
    ASSERT_NE(psx::render::acquireSink(state, commands, device.window().window(), width, height), nullptr);
    EXPECT_TRUE(device.submit(commands, "test"));
    EXPECT_FALSE(state.idle);
    EXPECT_EQ(state.presented, 1u);
    EXPECT_TRUE(log.contains("[sinkidle] sink resumed (skipped 2 field(s), presented 1)"));
}

TEST_F(RenderStateTest, VramWordsWrapAtTheRowEndAndRowsWrapAtVramEnd) {
    std::span<std::uint16_t> vram = game->core.gpu->vram();
    // Row 5 holds each word's x; row 511 holds x with 0x4000 set, so every word shows which row
    // and column it came from.
    for (int x = 0; x < 1024; ++x) {
        vram[5 * 1024 + x] = static_cast<std::uint16_t>(x);
        vram[511 * 1024 + x] = static_cast<std::uint16_t>(0x4000 | x);
    }
    std::array<std::uint16_t, 8> words{};
    // From x 1020, eight words run off the row's end and continue at x 0 of the same row 5, not
    // row 6.
    psx::render::vramWords(game->core, {1020, 5}, words);
    EXPECT_EQ(words, (std::array<std::uint16_t, 8>{1020, 1021, 1022, 1023, 0, 1, 2, 3}));
    std::array<std::uint16_t, 2> above{};
    // y -1 wraps to row 511, the last VRAM row.
    psx::render::vramWords(game->core, {7, -1}, above);
    EXPECT_EQ(above, (std::array<std::uint16_t, 2>{0x4007, 0x4008}));
    // An empty span reads nothing and must not fault.
    psx::render::vramWords(game->core, {0, 0}, {});
}

TEST_F(RenderStateTest, RawVramIsWrittenAsLittleEndianHalfwords) {
    // Word 1 occupies bytes 2 and 3 of the file, low byte first.
    game->core.gpu->vram()[1] = 0xA1B2;
    const std::filesystem::path path = scratch / "vram.bin";
    std::string error;
    ASSERT_TRUE(psx::render::vramRaw(game->core, path.c_str(), error)) << error;
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(path);
    ASSERT_EQ(bytes.size(), std::size_t{1024} * 512 * 2);
    EXPECT_EQ(bytes[2], 0xB2);
    EXPECT_EQ(bytes[3], 0xA1);
    // The parent directory does not exist, so the call fails and leaves in error the message the
    // two checks below look for.
    EXPECT_FALSE(psx::render::vramRaw(game->core, (scratch / "missing" / "dir" / "vram.bin").c_str(), error));
    EXPECT_TRUE(log.contains(error));
    EXPECT_TRUE(error.starts_with("could not write " + (scratch / "missing" / "dir" / "vram.bin").string() +
                                  ", nothing written: could not create "))
        << error;
}

// The directory is kept whole, however long: cutting it sent the shots elsewhere.
TEST_F(RenderStateTest, APresentSequenceWritesItsFramesOnceIntoTheWholeDirectory) {
    // A 140-character directory component; any truncation would change the path the checks below
    // use.
    const std::filesystem::path directory = scratch / std::string(140, 'd') / "seq";
    std::string error;
    // Armed for 3 frames; the two extra captures in the loop must write nothing.
    ASSERT_TRUE(render().preseqArm(3, directory.string(), error)) << error;
    for (int i = 0; i < 5; ++i) {
        render().preseqCapture();
    }
    for (const char* name : {"p0000.ppm", "p0001.ppm", "p0002.ppm"}) {
        // Frames are saved at the display's 320 width, not the 960 present width.
        EXPECT_EQ(readPpm(directory / name).width, 320) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "p0003.ppm"));
    EXPECT_EQ(log.count("[preseq] done: 3 frames -> " + directory.string()), 1u);
    EXPECT_EQ(render().preseqFramesLeft(), 0);
}

// The first record reseeds the image from VRAM; the second, next in number,
// is drawn over it by the shaders and must equal what the GPU model drew.
TEST_F(RenderStateTest, TheRecordCheckFindsAnAppliedRecordEqualToTheModelsVram) {
    for (const std::int32_t scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // Called by hand to rebuild the machine for this scale; in the first iteration it replaces
        // the machine that gtest's own SetUp made.
        SetUp();
        game->mods.ires = scale;
        gp0(0xE3000000);                       // drawing area from (0, 0)
        gp0(0xE4000000 | (239u << 10) | 319);  // to (319, 239)
        gp0(0xE5000000);                       // no offset
        std::array<psx::present::FrameRecord, 2> records;
        fill(0x0000F8, 0, 0, 320, 240);
        game->core.gpu->sealRecord(records[0]);
        // The first record has nothing to be drawn over, so the image is resynced from VRAM and no
        // record is replayed.
        const auto reseeded = testsupport::captureLines("recordcheck", [&] { buildDisplay(&records[0]); });
        EXPECT_TRUE(anyLineContains(reseeded, fmt::format("replayed=0 resynced=1 scale={}", scale)));

        fill(0x00F800, 32, 16, 64, 32);
        gp0(0x20F80000);  // a blue flat triangle
        gp0(static_cast<std::uint32_t>(40 << 16 | 100));
        gp0(static_cast<std::uint32_t>(60 << 16 | 300));
        gp0(static_cast<std::uint32_t>(200 << 16 | 150));
        game->core.gpu->sealRecord(records[1]);
        // Consecutive numbers let the second record be applied on top of the first instead of
        // forcing another resync.
        ASSERT_EQ(records[1].number, records[0].number + 1);
        const auto applied = testsupport::captureLines("recordcheck", [&] { buildDisplay(&records[1]); });
        EXPECT_TRUE(render().recordDrawn());
        EXPECT_TRUE(anyLineContains(applied, fmt::format("replayed=1 resynced=1 scale={}", scale)));
        // mismatched=0 with first=(-1,-1) means no pixel differs from the model's VRAM.
        EXPECT_TRUE(anyLineContains(applied, "display 320x240@0,0 mismatched=0 first=(-1,-1)"))
            << ::testing::PrintToString(applied);

        const std::filesystem::path path = scratch / "record.ppm";
        bool written = false;
        const auto shot = testsupport::captureLines("", [&] { written = render().shot(path.c_str()); });
        ASSERT_TRUE(written);
        // At scale 2 the shot is 640x480, taken from the same 320x240 display.
        EXPECT_TRUE(anyLineContains(shot, fmt::format("[shot] record picture -> {} ({}x{} at {}x, from 0,0)",
                                                      path.string(), 320 * scale, 240 * scale, scale)));
        const Picture picture = readPpm(path);
        ASSERT_EQ(picture.width, 320 * scale);
        EXPECT_EQ(picture.at(5, 5), (Rgb{255, 0, 0}));
        // (40, 20) lies inside the green fill covering 32..95 by 16..47, scaled by the shot scale.
        EXPECT_EQ(picture.at(40 * scale, 20 * scale), (Rgb{0, 255, 0}));
    }
}

// A model the title marked is drawn depth-tested while the depth setting is
// on: its triangle reaches the plan with a depth group and is still drawn
// exactly as the GPU model drew it. Unmarked, or with the setting off, the
// plan has no depth work.
TEST_F(RenderStateTest, AMarkedModelReachesThePlanDepthTestedOnlyWhileTheDepthSettingIsOn) {
    constexpr std::uint32_t kModelSite = 0x80012340;
    struct Case {
        std::int32_t depthSetting;
        bool marked;
        int depthGroups;
    };
    // Only the case with the setting on and the model marked expects one depth group; the other
    // two expect none.
    for (const Case& c : {Case{1, true, 1}, Case{0, true, 0}, Case{1, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depthSetting << " marked " << c.marked);
        SetUp();
        game->mods.depth = c.depthSetting;
        if (c.marked) {
            // The entry is keyed on the site's address as a signed value and uses plain mode.
            game->core.renderSubstrate.depthTest.entries.push_back(
                {static_cast<std::int32_t>(kModelSite), psx::present::DepthTest::Mode::plain, 0.0f});
        }
        gp0(0xE3000000);                       // drawing area from (0, 0)
        gp0(0xE4000000 | (239u << 10) | 319);  // to (319, 239)
        gp0(0xE5000000);                       // no offset
        std::array<psx::present::FrameRecord, 2> records;
        fill(0x0000F8, 0, 0, 320, 240);
        game->core.gpu->sealRecord(records[0]);
        buildDisplay(&records[0]);

        gp0(0x20F80000);  // a blue flat triangle, placed by the model's site
        gp0(static_cast<std::uint32_t>(40 << 16 | 100));
        gp0(static_cast<std::uint32_t>(60 << 16 | 300));
        gp0(static_cast<std::uint32_t>(200 << 16 | 150));
        game->core.gpu->sealRecord(records[1]);
        auto& triangle = std::get<psx::present::DrawPrimitive>(records[1].entries.back());
        // The site is set on the sealed triangle afterwards, so it matches the marked entry; depth
        // 100 on every vertex gives the depth test something to compare.
        triangle.placingSite = kModelSite;
        for (psx::present::RecordVertex& vertex : triangle.vertices) {
            vertex.depth = 100.0f;
        }
        const auto lines = testsupport::captureLines("record_plan,recordcheck", [&] { buildDisplay(&records[1]); });
        EXPECT_TRUE(anyLineContains(lines, fmt::format("{} depth groups", c.depthGroups)))
            << ::testing::PrintToString(lines);
        EXPECT_TRUE(anyLineContains(lines, "replayed=1 resynced=1"));
        // Depth grouping must not change the output: the image still equals the model's VRAM.
        EXPECT_TRUE(anyLineContains(lines, "display 320x240@0,0 mismatched=0 first=(-1,-1)"))
            << ::testing::PrintToString(lines);
    }
}

// A state loaded before any record picture waits for the first one, which
// hands it to the rasterizer.
TEST_F(RenderStateTest, APictureRestoredBeforeTheFirstRecordWaitsForIt) {
    const psx::render::CanvasWindows kept{.area = {0, 0, 320, 240}, .first = {8, 8}, .leftMargin = 8, .rightMargin = 8};
    // Restored windows wait until a record picture exists to take them.
    render().restoreRecords({kept}, {});
    EXPECT_TRUE(render().restoredPictureWaits());
    EXPECT_EQ(render().canvasWindows(), std::vector<psx::render::CanvasWindows>{kept});

    psx::present::FrameRecord record;
    fill(0x0000F8, 0, 0, 320, 240);
    game->core.gpu->sealRecord(record);
    const auto lines = testsupport::captureLines("recordcheck", [&] { buildDisplay(&record); });
    EXPECT_FALSE(render().restoredPictureWaits());
    // The rasterizer exists once the first record build has taken the restored state.
    ASSERT_NE(render().rasterizer(), nullptr);
    EXPECT_TRUE(anyLineContains(lines, "mismatched=0 first=(-1,-1)")) << ::testing::PrintToString(lines);
}

TEST(PresentClipDelays, FollowTheTimestampsWithinBoundsAndEndWith17Ms) {
    constexpr std::int64_t kMs = 1'000'000;
    struct Case {
        std::vector<std::int64_t> stamps;
        std::vector<std::uint16_t> delays;
    };
    // Stamps are nanoseconds and delays are milliseconds: each delay is the gap to the next stamp,
    // held to 1..1000, and the last frame gets 17. So 0, 40 and 43 ms give 40, 3, 17; a 3000 ms
    // gap caps at 1000, and a 0.2 ms gap rises to 1.
    const std::vector<Case> cases{
        {{}, {}},
        {{5 * kMs}, {17}},
        {{0, 40 * kMs, 43 * kMs}, {40, 3, 17}},
        {{0, 3000 * kMs}, {1000, 17}},
        {{0, kMs / 5}, {1, 17}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresentClip::frameDelays(c.stamps), c.delays);
    }
}

TEST(Letterbox, FitsEveryPictureAtItsAspectIntoTheClipFrame) {
    // These cases fit a 640x360 clip frame: the 4:3 960x720 picture becomes 480x360 centred at x
    // 80, and 1000x300 becomes 640x192 at y (360-192)/2 = 84.
    EXPECT_EQ(letterbox({960, 720}, PresentClip::kFrameSize).x, 80);
    EXPECT_EQ(letterbox({960, 720}, PresentClip::kFrameSize).w, 480);
    EXPECT_EQ(letterbox({1280, 720}, PresentClip::kFrameSize).w, 640);
    EXPECT_EQ(letterbox({1280, 720}, PresentClip::kFrameSize).h, 360);
    EXPECT_EQ(letterbox({1000, 300}, PresentClip::kFrameSize).y, 84);
    EXPECT_EQ(letterbox({1000, 300}, PresentClip::kFrameSize).h, 192);
}

TEST_F(RenderStateTest, TheClipHoldsTheLastSixtyPresentsOldestFirst) {
    game->core.renderSubstrate.renderPath = psx::present::RenderPath::device;
    const std::filesystem::path path = scratch / "clip.png";
    // An empty clip writes no file and reports failure.
    EXPECT_FALSE(render().clip().write(path.c_str())) << "no frame yet";
    for (int i = 0; i < 10; ++i) {
        buildDisplay();
    }
    EXPECT_EQ(render().clip().heldFrames(), 10);
    // 100 builds overflow the ring, so it holds kFrames, and the next layer to overwrite is 100
    // mod kFrames, where the oldest held frame sits.
    for (int i = 10; i < 100; ++i) {
        buildDisplay();
    }
    EXPECT_EQ(render().clip().heldFrames(), PresentClip::kFrames);
    EXPECT_EQ(render().clip().nextLayer(), 100 % PresentClip::kFrames);
    ASSERT_TRUE(render().clip().write(path.c_str()));
    EXPECT_GT(testsupport::readBytes(path).size(), 0u);
}

TEST(VideoStatusScale, FollowsTheSettingOrThePresentHeight) {
    struct Case {
        std::int32_t ires;
        std::int32_t height;
        std::int32_t scale;
    };
    // With ires 0 the cases fit the present height divided by 240, rounded and held to 1..8: 720
    // gives 3, 360 gives 2, 359 gives 1, 2160 caps at 8 and 0 lifts to 1. A nonzero ires is used
    // as is up to the cap, so 12 gives 8.
    for (const Case c : {Case{0, 720, 3}, Case{0, 2160, 8}, Case{0, 0, 1}, Case{0, 359, 1}, Case{0, 360, 2},
                         Case{2, 2160, 2}, Case{12, 240, 8}}) {
        EXPECT_EQ(psx::render::internalScale(c.ires, c.height), c.scale) << c.ires << " " << c.height;
    }
}

}  // namespace
