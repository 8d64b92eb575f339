/*
 * Exercises the render device end to end on a real GPU and window: bring-up, teardown logging,
 * texture upload and readback, the present shader's pixel decoding, and the fault and sink-size
 * paths. The fixture points the config root at a scratch directory, so a fault marker written by
 * persistFault is read back by the next bringUp. The presentVram helper records an upload and a
 * draw in one command buffer, then downloads the target and returns its RGBA bytes for
 * byte-by-byte comparison. The sink and setup cases run the sink_size scenario in a child process,
 * so environment variables and a process exit can be observed from outside.
 */
#include "psx/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "keplin/platform.h"
#include "psx/present/PresentLayout.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using psx::present::PixelSize;
using psx::render::RenderDevice;
using testsupport::anyLineContains;

// The marker directory lies under a scratch XDG_CONFIG_HOME.
class RenderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing the user data directory first lets the XDG_CONFIG_HOME set next decide where
        // the marker lands; the expected message names config/orvanta/gpu_fault.
        keplin::platform::set_user_data_directory({});
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    // Unsetting keeps the scratch path from reaching later tests in the same process.
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    testsupport::ScratchDirectory config{"render-device"};
};

TEST_F(RenderDeviceTest, BringsUpOnceReportsAnEarlierFaultAndTearsDown) {
    // The marker is written before the device exists, so the report checked below can only come
    // from bringUp finding it on disk.
    RenderDevice::persistFault("X", "Y");
    auto device = std::make_unique<RenderDevice>();
    // Only the first bringUp's log is kept; the checks at the end of the test read these lines
    // after teardown.
    const auto lines = testsupport::captureLines("", [&] { device->bringUp(); });
    ASSERT_TRUE(device->isUp());
    // An empty capture proves the second call logs nothing, not even a repeat of the fault report.
    EXPECT_TRUE(testsupport::captureLines("", [&] { device->bringUp(); }).empty()) << "a second bringUp does nothing";
    // 960x720 is the size used when ORVANTA_PRESENT_SINK is unset, the same default the sink tests
    // expect.
    EXPECT_EQ(device->sinkSize(), (PixelSize{960, 720}));
    EXPECT_NE(device->sinkFormat(), SDL_GPU_TEXTUREFORMAT_INVALID);
    EXPECT_FALSE(device->shown());
    EXPECT_NE(device->presentPipeline(), nullptr);
    EXPECT_NE(device->panePipeline(), nullptr);
    EXPECT_NE(device->imageToSinkPipeline(), nullptr);
    EXPECT_NE(device->whiteTexture(), nullptr);
    EXPECT_NE(device->overlayLibrary(), nullptr);
    // reset destroys the device inside the capture, so its release line is caught.
    const auto released = testsupport::captureLines("", [&] { device.reset(); });
    EXPECT_TRUE(anyLineContains(released, "[render] device and window released"));

    EXPECT_TRUE(anyLineContains(lines, "[render] window 960x720 pixels hidden (video driver x11)"));
    EXPECT_TRUE(anyLineContains(lines, "[render] SDL_GPU device up (driver: vulkan)"));
    EXPECT_TRUE(anyLineContains(lines, "[render] swapchain present mode: MAILBOX"));
    EXPECT_TRUE(anyLineContains(lines, "[render] renderer up"));
    // The reported line joins the where and detail strings, X and Y here, and points at the kernel
    // log.
    EXPECT_TRUE(anyLineContains(lines, "an earlier run recorded a GPU fault in " +
                                           (config / "orvanta" / "gpu_fault").string() +
                                           ": orvanta GPU fault where: X detail: Y ; the kernel log names the "
                                           "process it hit"));
}

// Uploads pixels, reads them back through a download: the transfer path a
// capture takes.
TEST_F(RenderDeviceTest, ATextureReadsBackWhatWasUploaded) {
    RenderDevice device;
    device.bringUp();
    // Four RGBA pixels of a 2x2 texture, 16 bytes; the bytes count up so any misplaced byte shows.
    const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SDL_GPUTexture* texture = device.makeFilledTexture({2, 2}, pixels);
    // Eight bytes hold exactly one row of two RGBA pixels, the region downloaded below.
    SDL_GPUTransferBuffer* transfer = device.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, 8);
    {
        // The rect {0, 1, 2, 1} is the second row, so the mapped bytes must equal pixels[8..15],
        // the values 9 through 16.
        const psx::render::MappedTransfer mapped = device.download(texture, SDL_Rect{0, 1, 2, 1}, transfer, "test");
        // MappedTransfer tests false when the download failed; the inner scope ends the mapping
        // before the buffers are released.
        ASSERT_TRUE(mapped);
        EXPECT_EQ(std::vector<std::uint8_t>(mapped.data(), mapped.data() + 8),
                  std::vector<std::uint8_t>(pixels.begin() + 8, pixels.end()));
    }
    EXPECT_FALSE(device.faultLatched());
    device.release(transfer);
    device.release(texture);
    // release takes the pointer by reference and nulls it, so the second release below receives
    // nullptr and must do nothing.
    EXPECT_EQ(texture, nullptr);
    device.release(texture);
}

// The present pipeline draws a 1024x512 VRAM copy whose first row starts
// with the halfwords given, under the plan's uniform block, into a target of
// the size given; returns the target's RGBA bytes.
std::vector<std::uint8_t> presentVram(RenderDevice& device, const std::vector<std::uint16_t>& firstRow,
                                      const psx::present::PresentPlan& plan, PixelSize target) {
    constexpr PixelSize kVram{1024, 512};
    // Two bytes per halfword, all zero, so every VRAM word past the given row decodes as black.
    std::vector<std::uint8_t> vram(std::size_t{1024} * 512 * 2, 0);
    for (std::size_t i = 0; i < firstRow.size(); ++i) {
        // Each halfword is stored low byte first, the order in which the R8G8 texture's two
        // channels take it.
        vram[2 * i] = static_cast<std::uint8_t>(firstRow[i]);
        vram[2 * i + 1] = static_cast<std::uint8_t>(firstRow[i] >> 8);
    }
    // R8G8 holds each 16-bit VRAM word as two 8-bit channels, so the shader sees raw bytes and
    // decodes them itself.
    SDL_GPUTexture* source = device.makeTexture(kVram, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    SDL_GPUTexture* image = device.makeTexture(target, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                               SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    SDL_GPUTransferBuffer* upload =
        device.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, static_cast<std::uint32_t>(vram.size()));
    SDL_GPUCommandBuffer* commands = device.acquire();
    device.upload(commands, upload, vram, source, kVram);
    SDL_GPUColorTargetInfo colour{};
    colour.texture = image;
    // Clearing to magenta makes any pixel the draw leaves untouched show up as a wrong value
    // rather than as plausible black.
    colour.clear_color = {1.0f, 0.0f, 1.0f, 1.0f};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
    SDL_BindGPUGraphicsPipeline(pass, device.presentPipeline());
    const SDL_GPUViewport viewport{0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height),
                                   0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    const SDL_GPUTextureSamplerBinding binding{source, device.nearestSampler()};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    // 64 bytes starting at plan.disp are pushed to fragment uniform slot 0.
    SDL_PushGPUFragmentUniformData(commands, 0, plan.disp.data(), 64);
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    EXPECT_TRUE(device.submit(commands, "present build"));

    // Four bytes per RGBA pixel; for a 4x2 target this gives 32 bytes.
    const auto bytes = static_cast<std::uint32_t>(target.width * target.height * 4);
    SDL_GPUTransferBuffer* download = device.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes);
    std::vector<std::uint8_t> pixels;
    // If the download fails, the function returns an empty vector, which fails the caller's
    // comparison.
    if (const auto mapped = device.download(image, SDL_Rect{0, 0, target.width, target.height}, download, "test")) {
        pixels.assign(mapped.data(), mapped.data() + bytes);
    }
    device.release(download);
    device.release(upload);
    device.release(image);
    device.release(source);
    return pixels;
}

TEST_F(RenderDeviceTest, ThePresentShaderDecodes15BitPixelsAndBlacksRowsOutsideThePicture) {
    RenderDevice device;
    device.bringUp();
    psx::present::PresentPlan plan;
    plan.disp = {0, 0, 4, 2};
    plan.fmt = {0, 0, 1, 0};  // only row 0 is picture
    plan.cols = {0, 4, 0, 0};
    // Worked decode: 0x001f has red 31, which expands to 255, so pixel 0 is 255,0,0,255; 0x03e0 is
    // pure green, 0x7c00 pure blue and 0x7fff white. Row 1 lies outside the picture and comes out
    // black with alpha 255, not the magenta clear.
    const auto pixels = presentVram(device, {0x001f, 0x03e0, 0x7c00, 0x7fff}, plan, {4, 2});
    const std::vector<std::uint8_t> expected{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
                                             0,   0, 0, 255, 0, 0,   0, 255, 0, 0, 0,   255, 0,   0,   0,   255};
    EXPECT_EQ(pixels, expected);
}

TEST_F(RenderDeviceTest, ThePresentShaderReads24BitDisplaysByteByByteAndFades) {
    RenderDevice device;
    device.bringUp();
    psx::present::PresentPlan plan;
    plan.disp = {0, 0, 2, 1};
    plan.fade = {1, 5, 5, 5};  // add 5 to every channel
    plan.fmt = {1, 0, 1, 0};
    plan.cols = {0, 2, 0, 0};
    // Little-endian, the three halfwords are the bytes 0a 14 1e 28 32 3c, that is 10 to 60 in
    // steps of 10. Read three at a time as RGB and raised by the fade of 5, they become 15,25,35
    // and 45,55,65.
    const auto pixels = presentVram(device, {0x140a, 0x281e, 0x3c32}, plan, {2, 1});
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{15, 25, 35, 255, 45, 55, 65, 255}));
}

TEST(RenderDeviceInert, ReleasingNullAndSubmittingNothingDoNothing) {
    // The device is never brought up, so every call below runs on a device with no GPU.
    RenderDevice device;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUBuffer* buffer = nullptr;
    device.release(texture);
    device.release(buffer);
    // A null command buffer is refused rather than reported as a successful submit.
    EXPECT_FALSE(device.submit(nullptr, "show"));
    EXPECT_FALSE(device.submitAndWait(nullptr, "record download"));
    EXPECT_FALSE(device.faultLatched());
    EXPECT_TRUE(device.presentationEnabled());
}

TEST(RenderDeviceInert, TheFaultReachesTheLogFlattenedWithoutAWindow) {
    RenderDevice device;
    device.latchFault(psx::render::FaultCause::drawListCycle, "walk", "loops");
    // With no window, the report goes to the log as a single line joining the player message with
    // the cause, where and detail.
    const auto lines = testsupport::captureLines("", [&] { device.reportFaultToPlayer(); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[render:error] orvanta: The game asked to draw a list that never ends, which hangs a PlayStation, so "
              "it will close. draw-list cycle at walk: loops");
}

// Prints the sink size before and after the window exists.
KEPLIN_SCENARIO(sink_size) {
    RenderDevice device;
    // Read before bringUp, so the value comes from configuration alone.
    const PixelSize before = device.sinkSize();
    device.bringUp();
    const PixelSize after = device.sinkSize();
    // The parent compares this one line: the size before bring-up, then the size after.
    std::printf("%dx%d %dx%d\n", before.width, before.height, after.width, after.height);
    return 0;
}

TEST(RenderDeviceSink, AConfiguredSinkIsTakenAsExactPixels) {
    const auto child = testsupport::run_scenario("sink_size", {.env = {{"ORVANTA_PRESENT_SINK", "1280x720"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "1280x720 1280x720\n");
    EXPECT_TRUE(testsupport::lines_with(child.err, "is not WxH").empty());
}

TEST(RenderDeviceSink, ASinkThatIsNotWxHWarnsAndKeepsTheDefault) {
    // Each text fails in a different way: a zero width, a width one past 16384, no separator, no
    // digits, and no height.
    for (const std::string text : {"0x720", "16385x100", "12", "wide", "1280x"}) {
        SCOPED_TRACE(text);
        const auto child = testsupport::run_scenario("sink_size", {.env = {{"ORVANTA_PRESENT_SINK", text}}});
        ASSERT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, "960x720 960x720\n");
        // The warning must appear exactly once per run and quote the rejected text.
        EXPECT_EQ(testsupport::lines_with(
                      child.err, "[render:warn] ORVANTA_PRESENT_SINK=\"" + text + "\" is not WxH, using 960x720")
                      .size(),
                  1u);
    }
}

TEST(RenderDeviceSink, AnEmptySinkKeepsTheDefaultSilently) {
    const auto child = testsupport::run_scenario("sink_size", {.env = {{"ORVANTA_PRESENT_SINK", ""}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "960x720 960x720\n");
    EXPECT_TRUE(testsupport::lines_with(child.err, "is not WxH").empty());
}

TEST(RenderDeviceSetup, AWindowNoDeviceCanClaimEndsTheProcessWithStatus2) {
    // Under the offscreen driver the GPU device cannot claim the window, so the child exits with
    // status 2 before printf runs and prints nothing.
    const auto child = testsupport::run_scenario("sink_size", {.env = {{"SDL_VIDEO_DRIVER", "offscreen"}}});
    EXPECT_EQ(child.exit_code, 2);
    EXPECT_EQ(testsupport::lines_with(child.err, "[render:error] SDL_ClaimWindowForGPUDevice failed: ").size(), 1u);
    EXPECT_TRUE(child.out.empty());
}

}  // namespace
