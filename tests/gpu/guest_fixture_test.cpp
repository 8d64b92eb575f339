// A guest program draws as a title does (guest/gpu_draw.c): GP1 set-up,
// uploads and a scene by block DMA, a rectangle read back through GPUREAD
// and by DMA from the GPU. The machine's VRAM must be what a fresh device
// makes of the same words, and both read-backs must hold that VRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "psx/core/Core.h"
#include "psx/cpu/psx_exe.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "support/guest_program.h"
#include "support/null_runtime.h"

namespace {

constexpr int kReadX = 0;
constexpr int kReadY = 16;
constexpr int kReadWidth = 64;

std::vector<std::uint32_t> guestWords(Core& core, std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = core.mem_r32(address + 4 * i);
    }
    return words;
}

TEST(GpuGuestFixture, DrawsAndReadsBackWhatTheHostGetsFromItsWords) {
    auto game = testsupport::makeGame();
    Core& core = game->core;
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadTopLevelPsxExe(core, testsupport::guestExecutable("gpu_draw"), "gpu_draw");
    ASSERT_TRUE(load.ok) << load.error;
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestUntilExit(core, core.pc(), psx::cpu::ExecutionBudget{10'000'000, 10'000});
    ASSERT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;

    const std::vector<std::uint32_t> report = guestWords(core, psx::cpu::guestReturnValue(core), 7);
    const std::vector<std::uint32_t> setup = guestWords(core, report[0], report[1]);
    const std::vector<std::uint32_t> commands = guestWords(core, report[2], report[3]);
    const std::vector<std::uint32_t> readByPort = guestWords(core, report[4], report[6]);
    const std::vector<std::uint32_t> readByDma = guestWords(core, report[5], report[6]);

    psx::gpu::GpuDevice host;
    for (std::uint32_t word : setup) {
        host.gp1(word, 0);
    }
    for (std::uint32_t word : commands) {
        host.gp0(word, {});
    }
    const auto expected = host.vram();
    const std::vector<std::uint16_t> hostVram(expected.begin(), expected.end());
    const auto machine = core.gpu->vram();
    EXPECT_TRUE(std::equal(hostVram.begin(), hostVram.end(), machine.begin()));
    EXPECT_NE(hostVram[40 * 1024 + 40], 0x10C8) << "the triangle is drawn over the fill";

    std::vector<std::uint32_t> rectangle;
    for (std::size_t i = 0; i < readByPort.size(); ++i) {
        const std::size_t pixel = 2 * i;
        const std::size_t at = (kReadY + pixel / kReadWidth) * 1024 + kReadX + pixel % kReadWidth;
        rectangle.push_back(hostVram[at] | std::uint32_t{hostVram[at + 1]} << 16);
    }
    EXPECT_EQ(readByPort, rectangle);
    EXPECT_EQ(readByDma, rectangle);
}

}  // namespace
