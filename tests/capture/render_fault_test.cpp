/*
 * Checks how RenderDevice latches faults and records GPU faults for a later run. Each test clears
 * any set user data directory and points XDG_CONFIG_HOME at a scratch directory. The marker file
 * is therefore looked up under that scratch path, and a test can unset the variables to leave no
 * user directory at all.
 */
#include "psx/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "keplin/platform.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using psx::render::FaultCause;
using psx::render::RenderDevice;

// The per-user directory lies under a scratch XDG_CONFIG_HOME.
class RenderFault : public ::testing::Test {
protected:
    void SetUp() override {
        keplin::platform::set_user_data_directory({});
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::filesystem::path marker() const { return config / "orvanta" / "gpu_fault"; }

    testsupport::ScratchDirectory config{"render-fault"};
};

TEST_F(RenderFault, FailDeviceLatchesAndLeavesTheMarker) {
    RenderDevice device;
    device.failDevice("X", "Y");
    EXPECT_TRUE(device.faultLatched());
    EXPECT_FALSE(device.presentationEnabled());
    EXPECT_EQ(device.faultCause(), FaultCause::gpuFault);
    EXPECT_EQ(device.faultText(), "GPU fault at X: Y");
    EXPECT_EQ(testsupport::readText(marker()), "orvanta GPU fault\nwhere: X\ndetail: Y\n");
}

// The first latch fixes the cause and the text. A second latch changes neither and logs nothing,
// and a draw-list cycle writes no marker.
TEST_F(RenderFault, TheFirstFaultWinsAndLaterOnesLogNothing) {
    RenderDevice device;
    device.latchFault(FaultCause::drawListCycle, "0x80001000, refused by here", "it loops");
    const auto lines = testsupport::captureLines("", [&] { device.latchFault(FaultCause::gpuFault, "show", "lost"); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(device.faultCause(), FaultCause::drawListCycle);
    EXPECT_EQ(device.faultText(), "draw-list cycle at 0x80001000, refused by here: it loops");
    EXPECT_FALSE(std::filesystem::exists(marker())) << "only GPU faults leave a marker";
}

// persistFault writes the marker directly. reportRecordedFault reads it back with line feeds
// turned into spaces, keeps only the first 511 characters, and leaves the file in place.
TEST_F(RenderFault, TheNextRunReportsTheMarkerFlattenedAndCut) {
    RenderDevice::persistFault("record", std::string(600, 'z'));
    const auto lines = testsupport::captureLines("", [] { RenderDevice::reportRecordedFault(); });
    ASSERT_EQ(lines.size(), 1u);
    const std::string flattened = "orvanta GPU fault where: record detail: " + std::string(600, 'z');
    EXPECT_TRUE(testsupport::anyLineContains(lines, "[render:warn] an earlier run recorded a GPU fault in "));
    EXPECT_TRUE(testsupport::anyLineContains(lines, ": " + flattened.substr(0, 511) + "; the kernel log"));
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(RenderFault, WithoutAUserDirectoryTheFaultStillLatches) {
    ::unsetenv("XDG_CONFIG_HOME");
    // With both XDG_CONFIG_HOME and HOME unset, no user data directory can be found. HOME is
    // restored straight after the capture, and only if it had a value, so later tests still have
    // it.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::unsetenv("HOME");
    RenderDevice device;
    const auto lines = testsupport::captureLines("", [&] { device.failDevice("show", "lost"); });
    if (!savedHome.empty()) {
        ::setenv("HOME", savedHome.c_str(), 1);
    }
    EXPECT_TRUE(device.faultLatched());
    EXPECT_TRUE(testsupport::anyLineContains(lines, "cannot record the GPU fault: no user data directory"));
}

}  // namespace
