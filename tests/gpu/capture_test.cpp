// The console's own captures fed through the GPU device with the model's
// dithering on: the VRAM after each stream must equal the console's, pixel
// for pixel, every GPUREAD must return what the console returned, and the
// record tap must follow every word without losing a frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/ConsoleCapture.h"
#include "kit/gpu/gpu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "support/reference_data.h"

namespace gpu_test {
namespace {

class ConsoleCaptureTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { GPU_SetDitherModel(1); }
    void TearDown() override { GPU_SetDitherModel(0); }
};

TEST_P(ConsoleCaptureTest, LeavesTheConsolesVram) {
    const auto items = loadCapture(GetParam());
    ASSERT_TRUE(items) << "cannot read the capture " << captureDirectory(GetParam());
    psx::gpu::GpuDevice device;
    const std::string readMismatch =
        feedCapture(*items, {[&](std::uint32_t word) { device.gp0(word, {}); },
                             [&](std::uint32_t word) { device.gp1(word, 0); }, [&] { return device.read(); }});
    EXPECT_EQ(readMismatch, "");
    EXPECT_TRUE(device.tap().synced()) << "the record tap kept in step with the model";
    EXPECT_TRUE(device.tap().record().complete);
    const auto verdict = compareWithConsole(GetParam(), device.vram());
    EXPECT_EQ(verdict.status, 0) << verdict.output;
    EXPECT_NE(verdict.output.find("mismatched=0 "), std::string::npos) << verdict.output;
}

// Without the reference data the suite has no capture to run; the test below
// says why instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConsoleCaptureTest);

TEST(ConsoleCaptures, AreFoundInTheReferenceDirectory) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("gpu");
    EXPECT_FALSE(captureNames().empty()) << "no capture in " << testsupport::referenceDirectory("gpu");
}

INSTANTIATE_TEST_SUITE_P(Captures, ConsoleCaptureTest, ::testing::ValuesIn(captureNames()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace gpu_test
