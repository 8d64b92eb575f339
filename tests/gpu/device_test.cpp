/*
 * Tests GpuDevice, the GPU model behind the GP0, GP1 and GPUREAD ports, through its public calls.
 * Probe tests drive GP0 words one at a time with expectSteps and check the command state, FIFO
 * depth and commands run after each word. The other tests cover several things: VRAM contents, the
 * display area decoded from GP1, separate devices staying separate, save and load of state, image
 * upload, clock moves and block DMA through a whole core's I/O dispatch. A child-process scenario
 * checks that loadImage with too few pixels ends the process with a message.
 */
#include "psx/gpu/device/GpuDevice.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/gpu/gpu.h"
#include "psx/core/Core.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "support/child_process.h"
#include "support/null_runtime.h"

namespace {

using psx::gpu::CommandState;
using psx::gpu::GpuDevice;

// One port access and the probe the device must show after it.
struct Step {
    // Only GP0 writes and GPUREAD reads are stepped; GP1 words are not checked word by word.
    enum Port {
        gp0,
        gpuRead
    } port;
    std::uint32_t word;
    CommandState state;
    std::uint32_t fifoDepth;
    std::uint32_t commandsRun;
};

// Applies the steps in order to one device and checks lastProbe after every access, so a failure
// names its step index; wordDropped must stay false throughout.
void expectSteps(GpuDevice& device, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.port == Step::gp0) {
            device.gp0(step.word, {});
        } else {
            // The value read is discarded; only the probe after the read is checked.
            device.read();
        }
        const psx::gpu::DeviceProbe& probe = device.lastProbe();
        EXPECT_EQ(probe.commandState, step.state) << "step " << i;
        EXPECT_EQ(probe.fifoDepth, step.fifoDepth) << "step " << i;
        EXPECT_EQ(probe.commandsRun, step.commandsRun) << "step " << i;
        EXPECT_FALSE(probe.wordDropped) << "step " << i;
    }
}

constexpr auto kIdle = CommandState::idle;
constexpr auto kGp0 = Step::gp0;

// The 12-word quad runs as two triangles. The FIFO fills to depth 8, and the ninth word runs the
// first triangle, empties the FIFO and leaves quadSecondHalf. The last three words then queue at
// depths 1 and 2, and the final word runs the second half back to idle. commandsRun counts only
// what that one access ran (1, 0, 0, 1).
TEST(GpuDeviceProbe, FollowsAGouraudTexturedQuadWordByWord) {
    GpuDevice device;
    expectSteps(device, {{kGp0, 0x3C808080, kIdle, 1, 0},
                         {kGp0, 0x00000000, kIdle, 2, 0},
                         {kGp0, 0x7FC00000, kIdle, 3, 0},  // uv0, CLUT at 0,511
                         {kGp0, 0x00808080, kIdle, 4, 0},
                         {kGp0, 0x00000010, kIdle, 5, 0},
                         {kGp0, 0x00000010, kIdle, 6, 0},  // uv1, page 0 4-bit
                         {kGp0, 0x00808080, kIdle, 7, 0},
                         {kGp0, 0x00100000, kIdle, 8, 0},
                         {kGp0, 0x00001000, CommandState::quadSecondHalf, 0, 1},
                         {kGp0, 0x00808080, CommandState::quadSecondHalf, 1, 0},
                         {kGp0, 0x00100010, CommandState::quadSecondHalf, 2, 0},
                         {kGp0, 0x00001010, kIdle, 0, 1}});
    // The CLUT tag is the high half of the first UV word: 0x7FC00000 gives 0x7FC0.
    EXPECT_EQ(device.lastProbe().clutTag, 0x7FC0u);
}

// After the poly-line's two vertices, its first segment runs and the state stays polyLine; each
// further vertex runs one more, and 0x55555555 ends it without running anything. The A0 upload
// enters upload after its three header words, and its 3x1 pixels take two words. The C0 read-back
// of the same size enters readBack and returns to idle on the second GPUREAD.
TEST(GpuDeviceProbe, FollowsAPolyLineUploadAndReadBack) {
    GpuDevice device;
    expectSteps(device, {{kGp0, 0x48FFFFFF, kIdle, 1, 0},
                         {kGp0, 0x00000000, kIdle, 2, 0},
                         {kGp0, 0x00000010, CommandState::polyLine, 0, 1},
                         {kGp0, 0x00100010, CommandState::polyLine, 0, 1},
                         {kGp0, 0x55555555, kIdle, 0, 0},
                         {kGp0, 0xA0000000, kIdle, 1, 0},
                         {kGp0, 0x00200020, kIdle, 2, 0},
                         {kGp0, 0x00010003, CommandState::upload, 0, 1},
                         {kGp0, 0x22221111, CommandState::upload, 0, 0},
                         {kGp0, 0x00003333, kIdle, 0, 0},
                         {kGp0, 0xC0000000, kIdle, 1, 0},
                         {kGp0, 0x00200020, kIdle, 2, 0},
                         {kGp0, 0x00010003, CommandState::readBack, 0, 1},
                         {Step::gpuRead, 0, CommandState::readBack, 0, 0},
                         {Step::gpuRead, 0, kIdle, 0, 0}});
}

// A 3x1 rectangle at (32, 32) is uploaded, then read back; three pixels fill two words, and the
// second word's high half comes back 0.
TEST(GpuDevice, ReadsBackWhatWasUploaded) {
    GpuDevice device;
    for (std::uint32_t word :
         {0xA0000000u, 0x00200020u, 0x00010003u, 0x22221111u, 0x00003333u, 0xC0000000u, 0x00200020u, 0x00010003u}) {
        device.gp0(word, {});
    }
    EXPECT_EQ(device.read(), 0x22221111u);
    EXPECT_EQ(device.read(), 0x00003333u);
}

TEST(GpuDevice, Interlaced480ModeGivesTheFullFrameAndSkipsTheDisplayedFieldsRows) {
    GpuDevice device;
    // A vertical range from 16 to 256 spans 240 lines, and the interlaced 480-line mode doubles
    // that to 480.
    device.gp1(0x07000000 | 256 << 10 | 16, 0);
    device.gp1(0x08000027, 0);
    const psx::gpu::DisplayArea area = device.displayArea();
    EXPECT_EQ(area.width, 640);
    EXPECT_EQ(area.height, 480);
    EXPECT_EQ(area.fieldHeight, 480);
    EXPECT_EQ(area.top, 0);
    EXPECT_FALSE(area.pal);

    // A flat triangle over rows 0-9 with dfe off, then on at x 100.
    const auto triangle = [&](std::uint32_t x) {
        for (std::uint32_t word : {0x200000FFu, x, x + 64, x + (64u << 16)}) {
            device.gp0(word, {});
        }
    };
    // The drawing area covers all 1024x512 of VRAM, so neither triangle is clipped.
    device.gp0(0xE4000000 | 511 << 10 | 1023, {});
    triangle(0);
    EXPECT_EQ(device.lastProbe().registers.displaySkip, 0);
    EXPECT_EQ(device.lastProbe().registers.undrawnRowParity, 0);
    // With dfe off and displaySkip 0, the first triangle skipped even rows, leaving column 1 with
    // colour only on odd rows. Setting dfe turns undrawnRowParity to -1, and the second triangle
    // fills every row at column 101. The colour 0xFF in the red byte packs to 0x001F.
    device.gp0(0xE1000400, {});
    EXPECT_EQ(device.lastProbe().registers.undrawnRowParity, -1);
    triangle(100);
    const auto vram = device.vram();
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(vram[y * 1024 + 1], y % 2 == 0 ? 0 : 0x001F) << "row " << y;
        EXPECT_EQ(vram[y * 1024 + 101], 0x001F) << "row " << y;
    }
}

TEST(GpuDevice, DisplayAreaReadsTheDisplayRegisters) {
    GpuDevice device;
    device.gp1(0x05000000 | 100 << 10 | 64, 0);
    device.gp1(0x07000000 | 300 << 10 | 20, 0);
    device.gp1(0x08000048 | 0x10, 0);  // 368 wide, PAL, 24-bit
    device.gp1(0x03000000, 0);
    const psx::gpu::DisplayArea area = device.displayArea();
    EXPECT_EQ(area.x, 64);
    EXPECT_EQ(area.y, 100);
    EXPECT_EQ(area.width, 368);
    // height is 300 - 20 = 280 from the vertical range, while fieldHeight does not follow the
    // range and reads 288 in this PAL mode.
    EXPECT_EQ(area.height, 280);
    EXPECT_EQ(area.fieldHeight, 288);
    EXPECT_EQ(area.top, 0);
    EXPECT_TRUE(area.depth24);
    EXPECT_TRUE(area.pal);
    EXPECT_TRUE(area.enabled);
}

// Two fills of one colour and a draw offset per device.
void drawOn(GpuDevice& device, std::uint32_t colour, std::uint32_t offset) {
    // A 16x16 fill at the origin, then E5 sets the draw offset. 0x0000F8 packs to 0x001F and
    // 0xF80000 to 0x7C00.
    for (std::uint32_t word : {0x02000000 | colour, 0x00000000u, 0x00100010u, 0xE5000000 | offset}) {
        device.gp0(word, {});
    }
}

TEST(GpuDevice, DevicesWrittenInTurnKeepTheirOwnVramAndRegisters) {
    GpuDevice first;
    GpuDevice second;
    drawOn(first, 0x0000F8, 5);
    drawOn(second, 0xF80000, 7);
    // Each device gets one more GP0 word so that its lastProbe is taken after the other device was
    // written in between.
    first.gp0(0x00000000, {});
    EXPECT_EQ(first.vram()[0], 0x001F);
    EXPECT_EQ(first.lastProbe().registers.offsetX, 5);
    second.gp0(0x00000000, {});
    EXPECT_EQ(second.vram()[0], 0x7C00);
    EXPECT_EQ(second.lastProbe().registers.offsetX, 7);

    GpuDevice third;
    EXPECT_EQ(third.vram()[0], 0) << "a new device starts with its own cleared VRAM";
}

// A quad split by the save: the restored device must finish it alike.
TEST(GpuDevice, SavedStateLoadedIntoAFreshDeviceReplaysToTheSameVram) {
    // before ends after the third vertex of the flat quad 0x28, so the save falls in
    // quadSecondHalf with the fourth vertex still owed; after opens with that vertex, then sets E1
    // and draws a Gouraud triangle.
    const std::vector<std::uint32_t> before = {0x02FFFFFF, 0, 0x00400040, 0x2800FF00, 0, 40, 40 << 16};
    const std::vector<std::uint32_t> after = {0x00280028, 0xE1000600, 0x300000FF, 0x00050005,
                                              0x0000FF00, 0x00050030, 0x00FF0000, 0x00300010};
    GpuDevice original;
    for (std::uint32_t word : before) {
        original.gp0(word, {});
    }
    // Advancing to 1000 gives the clock a value; loadState is handed the same 1000, and clockTicks
    // on the restored device reports it.
    original.advanceTo(1000);
    const std::vector<std::uint8_t> saved = original.saveState();

    GpuDevice restored;
    ASSERT_TRUE(restored.loadState(saved, 1000));
    EXPECT_EQ(restored.clockTicks(), std::optional<std::uint64_t>(1000));
    EXPECT_EQ(restored.lastProbe().commandState, CommandState::quadSecondHalf);
    for (std::uint32_t word : after) {
        original.gp0(word, {});
        restored.gp0(word, {});
    }
    const auto expected = original.vram();
    const std::vector<std::uint16_t> copy(expected.begin(), expected.end());
    const auto got = restored.vram();
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), got.begin()));
}

// Three inputs are each refused: a buffer one byte short, one with its first byte flipped, and an
// empty one. Afterwards both the VRAM and the bytes saveState returns are as before the attempts.
TEST(GpuDevice, RefusesForeignOrCutStateBytesAndKeepsItsOwn) {
    GpuDevice device;
    drawOn(device, 0x0000F8, 3);
    std::vector<std::uint8_t> saved = device.saveState();
    std::vector<std::uint8_t> cut(saved.begin(), saved.end() - 1);
    std::vector<std::uint8_t> foreign = saved;
    foreign[0] ^= 0xFF;
    EXPECT_FALSE(device.loadState(cut, std::nullopt));
    EXPECT_FALSE(device.loadState(foreign, std::nullopt));
    EXPECT_FALSE(device.loadState({}, std::nullopt));
    EXPECT_EQ(device.vram()[0], 0x001F);
    EXPECT_EQ(device.saveState(), saved);
}

TEST(GpuDevice, LoadImageSendsOddPixelCountsWithAnEmptyHighHalf) {
    GpuDevice device;
    // The census counter is read before and after, so the check counts only this upload's words
    // whatever earlier tests sent.
    const std::uint64_t accepted = orvanta_gpu_census[GPU_CENSUS_ACCEPTED];
    const std::uint16_t pixels[] = {0x1111, 0x2222, 0x3333};
    device.loadImage({1020, 5, 3, 1}, pixels, 0);
    // Three pixels need two pixel words, the second with an empty high half, after the 3-word
    // header, so the census rises by 5; column 1023, outside the 3-wide rectangle, stays 0.
    EXPECT_EQ(orvanta_gpu_census[GPU_CENSUS_ACCEPTED] - accepted, 5u);  // header 3, pixel words 2
    EXPECT_EQ(device.lastProbe().commandState, CommandState::idle);
    const auto vram = device.vram();
    EXPECT_EQ(vram[5 * 1024 + 1020], 0x1111);
    EXPECT_EQ(vram[5 * 1024 + 1022], 0x3333);
    EXPECT_EQ(vram[5 * 1024 + 1023], 0);
}

// Runs in a child process because loadImage given fewer pixels than its rectangle ends the
// process, here 2 pixels for 3x1.
KEPLIN_SCENARIO(load_image_short_of_pixels) {
    GpuDevice device;
    const std::uint16_t pixels[] = {1, 2};
    device.loadImage({0, 0, 3, 1}, pixels, 0);
    return 0;
}

TEST(GpuDevice, LoadImageShortOfPixelsIsABrokenContract) {
    const auto child = testsupport::run_scenario("load_image_short_of_pixels");
    EXPECT_NE(child.exit_code, 0);
    EXPECT_FALSE(testsupport::lines_with(child.out + child.err, "loadImage 3x1 given 2 pixels").empty()) << child.err;
}

// The clock starts unset. Moving it back to 10,000 only sets it: the saved bytes match those taken
// at 120,000, so nothing ran.
TEST(GpuDevice, AdvanceBehindTheClockMovesItBackWithoutRunningTheKit) {
    GpuDevice device;
    EXPECT_EQ(device.clockTicks(), std::nullopt);
    device.advanceTo(50'000);
    device.advanceTo(120'000);
    const std::vector<std::uint8_t> kit = device.saveState();
    device.advanceTo(10'000);
    EXPECT_EQ(device.clockTicks(), std::optional<std::uint64_t>(10'000));
    EXPECT_EQ(device.saveState(), kit);
}

TEST(GpuDevice, AFieldOfTimeTogglesTheInterlaceField) {
    GpuDevice device;
    device.gp1(0x08000024, 0);
    device.advanceTo(0);
    EXPECT_EQ(device.lastProbe().registers.displaySkip, 0);
    // One NTSC field: 263 lines of 3,413 video clocks at 53,693,175 Hz.
    device.status(566'300);
    EXPECT_EQ(device.lastProbe().registers.displaySkip, 1);
}

TEST(GpuDevice, PictureExpandsFiveBitChannels) {
    GpuDevice device;
    // In the 15-bit format, 0x7C1F holds red 31 and blue 31 and 0x03E0 holds green 31; each 31
    // expands to 255, giving 255,0,255 then 0,255,0.
    const std::uint16_t pixels[] = {0x7C1F, 0x03E0};
    device.loadImage({1023, 0, 2, 1}, pixels, 0);
    const psx::gpu::Rgb24Picture picture = device.picture({1023, 0, 2, 1}, false);
    EXPECT_EQ(picture.rgb, (std::vector<std::uint8_t>{255, 0, 255, 0, 255, 0}));
}

// Words in guest RAM sent by block DMA, then read back by block DMA: the
// machine's DMA registers reach the device through the I/O dispatch.
TEST(GpuBlockDma, DrawsFromRamAndReadsVramBackIntoRam) {
    auto core = testsupport::makeCore();
    constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
    // The 13 words are these: drawing area corners, then a 16x2 fill of red 0x10 at the origin,
    // then an A0 upload of one 2x1 word at (4, 0), then a flat blue triangle at (0,8), (16,8),
    // (0,24).
    const std::vector<std::uint32_t> commands = {0xE3000000, 0xE4000000 | 511 << 10 | 1023,
                                                 0x02000010, 0,
                                                 0x00020010, 0xA0000000,
                                                 0x00000004, 0x00010002,
                                                 0x7FFF001F, 0x20FF0000,
                                                 0x00080000, 0x00080010,
                                                 0x00180000};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        core->mem_w32(0x1000 + 4 * static_cast<std::uint32_t>(i), commands[i], kMapped);
    }
    // Channel 2's MADR, BCR and CHCR send all 13 words at 0x1000 in one block; the checks below
    // run without waiting, so the transfer finishes within the store that starts it.
    core->mem_w32(0x1F8010A0, 0x1000, kMapped);
    core->mem_w32(0x1F8010A4, static_cast<std::uint32_t>(commands.size()), kMapped);
    core->mem_w32(0x1F8010A8, 0x01000001, kMapped);  // to the GPU, block mode 0

    // The C0 read of an 8x2 rectangle at (0, 0) is set up through the GP0 port before the DMA that
    // drains it, 16 pixels as 8 words.
    for (std::uint32_t word : {0xC0000000u, 0x00000000u, 0x00020008u}) {
        core->mem_w32(0x1F801810, word, kMapped);
    }
    core->mem_w32(0x1F8010A0, 0x2000, kMapped);
    core->mem_w32(0x1F8010A4, 0x00020004, kMapped);  // 2 blocks of 4 words
    core->mem_w32(0x1F8010A8, 0x01000200, kMapped);  // from the GPU, block mode 1

    const auto vram = core->gpu->vram();
    // Each word read back packs two pixels with the left one in the low half. Word i covers pixels
    // 2i and 2i+1 of the 8-wide rectangle, so word 5 is row 1, columns 2 and 3.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t pixel = 2 * i;
        const std::uint32_t row = pixel / 8;
        const std::uint32_t column = pixel % 8;
        const std::uint32_t expected = vram[row * 1024 + column] | std::uint32_t{vram[row * 1024 + column + 1]} << 16;
        EXPECT_EQ(core->mem_r32(0x2000 + 4 * i), expected) << "word " << i;
    }
    // The upload put 0x001F and 0x7FFF at columns 4 and 5. The fill's red 0x10 shifts down to
    // 0x0002 at column 1, and the triangle's blue 0xFF gives 0x7C00 on row 9.
    EXPECT_EQ(vram[4], 0x001F);
    EXPECT_EQ(vram[5], 0x7FFF);
    EXPECT_EQ(vram[1], 0x0002);
    EXPECT_EQ(vram[9 * 1024 + 1], 0x7C00);
}

}  // namespace
