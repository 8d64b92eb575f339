/*
 * Checks the interrupt controller and the root counters on a fresh machine. Raising an IRQ always
 * sets its I_STAT bit and asks the core to check interrupts; only irqPendingEnabled looks at
 * I_MASK. Guest stores to I_STAT acknowledge with zero bits, and stores to I_MASK replace it and
 * request a new check. The counter tests advance guest time through game->timing and read the
 * counter registers back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine.h"
#include "support/log_capture.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;

constexpr unsigned kIStat = 0x1F801070;
constexpr unsigned kIMask = 0x1F801074;

TEST(Interrupts, AMaskedRaiseStillSetsTheStatusAndThePendingWork) {
    auto game = makeGame();
    Core& core = game->core;
    const std::vector<std::string> lines = testsupport::captureLines("irq", [&] {
        // kIrqController raises I_STAT bit 7 and kIrqVBlank raises bit 0, as the captured log
        // lines show. Setting the mask between the two raises shows the log reporting the mask
        // that was current at each raise.
        core.raiseInterrupt(kIrqController);
        game->core.iMask = 1u << kIrqController;
        core.raiseInterrupt(kIrqVBlank);
    });

    EXPECT_EQ(core.mem_r32(kIStat), 0x081u);
    EXPECT_EQ(core.pendingWork & Core::kPendingCheckInterrupts, 1u);
    EXPECT_TRUE(core.irqPendingEnabled(kIrqController));
    EXPECT_FALSE(core.irqPendingEnabled(kIrqVBlank));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("IRQ7 raised -> I_STAT=0x080 (mask=0x000, masked by the guest)"), std::string::npos);
    EXPECT_NE(lines[1].find("IRQ0 raised -> I_STAT=0x081 (mask=0x080, masked by the guest)"), std::string::npos);
}

TEST(Interrupts, StatusWritesAcknowledgeWithZeroBitsAtAnyWidth) {
    auto game = makeGame();
    Core& core = game->core;
    game->core.iStat = 0x005;
    // 0x7FB has only bit 2 clear, so 0x005 keeps just bit 0.
    core.mem_w32(kIStat, 0x7FB, kMapped);
    EXPECT_EQ(game->core.iStat, 0x001u);
    game->core.iStat = 0x7FF;
    // Even an 8-bit store of zero clears bits 8–10, so a narrow store acknowledges as if its value
    // were the full mask.
    core.mem_w8(kIStat, 0, kMapped);
    EXPECT_EQ(game->core.iStat, 0u);
}

TEST(Interrupts, MaskWritesReplaceTheMaskAndAskForAnInterruptCheck) {
    auto game = makeGame();
    Core& core = game->core;
    game->core.iStat = 0x001;
    core.mem_w8(kIMask, 0x01, kMapped);
    EXPECT_EQ(game->core.iMask, 0x001u);
    EXPECT_EQ(core.pendingWork, Core::kPendingCheckInterrupts);
    EXPECT_TRUE(core.irqPendingEnabled(kIrqVBlank));
    // Only the 11 implemented mask bits, 0x7FF, survive a store of all ones.
    core.mem_w32(kIMask, 0xFFFFFFFF, kMapped);
    EXPECT_EQ(core.mem_r32(kIMask), 0x7FFu);
}

TEST(Interrupts, AMachineWithoutAGameRaisesNothing) {
    // Without a game, raising an interrupt leaves both the latch and pendingWork untouched.
    Core core(coretest::nullRuntime());
    core.raiseInterrupt(kIrqVBlank);
    EXPECT_EQ(core.irqStatLatch(), 0u);
    EXPECT_EQ(core.pendingWork, 0u);
}

TEST(RootCounters, CounterOneCountsHorizontalSyncsFromTheWrittenValue) {
    auto game = makeGame();
    Core& core = game->core;
    core.mem_w16(0x1F801110, 100, kMapped);
    EXPECT_EQ(core.mem_r16(0x1F801110), 100u);
    // Counter 1 moves only on a completed line: 2,000 ticks is short of a line, and 2,153 ticks
    // passes it.
    game->timing.advanceGuestInstructionTicks(2000);  // one NTSC line is 2,152.87 ticks
    EXPECT_EQ(core.mem_r16(0x1F801110), 100u);
    game->timing.advanceGuestInstructionTicks(153);
    EXPECT_EQ(core.mem_r16(0x1F801110), 101u);
}

TEST(RootCounters, CounterTwoRunsAtClockOrClockOverEightAndResetsAtTarget) {
    auto game = makeGame();
    Core& core = game->core;
    core.mem_w32(0x1F801128, 100, kMapped);
    core.mem_w32(0x1F801124, 0x208, kMapped);
    game->timing.advanceGuestInstructionTicks(1000);
    // Mode 0x208 counts at clock/8 and wraps at the target: 1000 >> 3 = 125, and 125 mod 100 = 25.
    EXPECT_EQ(core.mem_r32(0x1F801120), (1000u >> 3) % 100);
    EXPECT_EQ(core.mem_r32(0x1F801124), 0x208u);
    EXPECT_EQ(core.mem_r32(0x1F801128), 100u);

    core.mem_w32(0x1F801124, 0x000, kMapped);
    // In mode 0 the counter runs at the full clock: 0xFFF0 + 0x20 = 0x10010, shown as 0x0010.
    core.mem_w16(0x1F801120, 0xFFF0, kMapped);
    game->timing.advanceGuestInstructionTicks(0x20);
    EXPECT_EQ(core.mem_r32(0x1F801120), 0x0010u);  // the register shows the low 16 bits

    core.mem_w32(0x1F801124, 0x001, kMapped);  // sync mode 0 stops the counter
    core.mem_w16(0x1F801120, 7, kMapped);
    game->timing.advanceGuestInstructionTicks(5000);
    EXPECT_EQ(core.mem_r32(0x1F801120), 7u);
}

}  // namespace
