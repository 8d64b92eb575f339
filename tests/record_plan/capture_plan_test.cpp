// The console captures sent through the GPU device and its record tap: the
// record the tap made, planned at scale 1 and run by the CPU executor over
// the VRAM the stream began with, must leave the model's VRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "gpu/ConsoleCapture.h"
#include "plan_executor/PlanExecutor.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "support/reference_data.h"

namespace {

class CapturePlanTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CapturePlanTest, ThePlannedRecordDrawsTheModelsVram) {
    const auto items = gpu_test::loadCapture(GetParam());
    ASSERT_TRUE(items) << "cannot read the capture " << gpu_test::captureDirectory(GetParam());
    psx::gpu::GpuDevice device;
    const std::vector<std::uint16_t> start(device.vram().begin(), device.vram().end());
    gpu_test::feedCapture(*items, {[&](std::uint32_t word) { device.gp0(word, {}); },
                                   [&](std::uint32_t word) { device.gp1(word, 0); }, [&] { return device.read(); }});
    const psx::present::FrameRecord& record = device.tap().record();
    ASSERT_TRUE(record.complete);

    psx::gpu::RecordPlanner planner;
    const psx::gpu::RecordRasterPlan& plan = planner.plan(record, 1, {}, std::nullopt, false, nullptr);
    psx::gpu::testing::PlanExecutor executor(1, {});
    executor.load(start);
    executor.execute(plan);
    const std::vector<std::uint16_t> drawn = executor.nativeVram();
    const auto model = device.vram();
    const auto [planned, expected] = std::mismatch(drawn.begin(), drawn.end(), model.begin());
    const auto differing = std::inner_product(drawn.begin(), drawn.end(), model.begin(), std::size_t{0}, std::plus<>(),
                                              std::not_equal_to<>());
    if (planned != drawn.end()) {
        const auto at = planned - drawn.begin();
        ADD_FAILURE() << differing << " pixels differ; first at (" << at % 1024 << ", " << at / 1024 << "): model "
                      << std::hex << *expected << ", plan " << *planned << " (" << std::dec << record.entries.size()
                      << " entries, " << plan.batches.size() << " batches)";
    }
}

// Without the reference data the suite has no capture to run; the test below
// says why instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CapturePlanTest);

TEST(CapturePlans, HaveCapturesToPlan) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("gpu");
    EXPECT_FALSE(gpu_test::captureNames().empty()) << "no capture in " << testsupport::referenceDirectory("gpu");
}

INSTANTIATE_TEST_SUITE_P(Captures, CapturePlanTest, ::testing::ValuesIn(gpu_test::captureNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
