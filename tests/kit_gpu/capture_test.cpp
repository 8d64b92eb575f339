// The console's own captures fed through the model with dithering on: the
// VRAM after each stream must equal the console's, pixel for pixel.
#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "kit_gpu/ConsoleCapture.h"

namespace gpu_test {
namespace {

class ConsoleCaptureTest : public GpuTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConsoleCaptureTest, LeavesTheConsolesVram) {
    const auto items = loadCapture(GetParam());
    ASSERT_TRUE(items) << "cannot read the capture " << captureDirectory(GetParam());
    GPU_SetDitherModel(1);
    const std::string readMismatch = feedCapture(*items, {[](std::uint32_t word) { GPU_Write(0, GPU_PORT_GP0, word); },
                                                          [](std::uint32_t word) { GPU_Write(0, GPU_PORT_GP1, word); },
                                                          [] { return GPU_Read(0, GPU_PORT_GP0); }});
    EXPECT_EQ(readMismatch, "");
    const auto verdict = compareWithConsole(GetParam(), {GPU_get_vram(), 1024 * 512});
    EXPECT_EQ(verdict.status, 0) << verdict.output;
    EXPECT_NE(verdict.output.find("mismatched=0 "), std::string::npos) << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(Captures, ConsoleCaptureTest, ::testing::ValuesIn(captureNames()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace gpu_test
