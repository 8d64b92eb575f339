// A guest program submits an ordering table by DMA channel 2 in linked-list
// mode (guest/ot_draw.c): the record the machine's GPU device made of it,
// planned and run by the CPU executor, must leave the machine's VRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "plan_executor/PlanExecutor.h"
#include "psx/core/Core.h"
#include "psx/cpu/psx_exe.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "support/guest_program.h"
#include "support/null_runtime.h"

namespace {

TEST(RecordPlanGuest, AnOrderingTableSentByLinkedListDmaIsPlannedAsTheMachineDrewIt) {
    auto game = testsupport::makeGame();
    Core& core = game->core;
    const std::vector<std::uint16_t> start(core.gpu->vram().begin(), core.gpu->vram().end());
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadTopLevelPsxExe(core, testsupport::guestExecutable("ot_draw"), "ot_draw");
    ASSERT_TRUE(load.ok) << load.error;
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestUntilExit(core, core.pc(), psx::cpu::ExecutionBudget{10'000'000, 10'000});
    ASSERT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;

    const psx::present::FrameRecord& record = core.gpu->tap().record();
    ASSERT_TRUE(record.complete);
    EXPECT_EQ(record.entries.size(), 6u);  // fill, two triangles, quad, sprite, line
    psx::gpu::RecordPlanner planner;
    const psx::gpu::RecordRasterPlan& plan = planner.plan(record, 1, {}, std::nullopt, false, nullptr);
    psx::gpu::testing::PlanExecutor executor(1, {});
    executor.load(start);
    executor.execute(plan);
    const std::vector<std::uint16_t> drawn = executor.nativeVram();
    const auto machine = core.gpu->vram();
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), machine.begin()));
}

}  // namespace
