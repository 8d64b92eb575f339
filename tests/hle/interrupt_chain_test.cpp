/*
 * Checks the host side of the BIOS interrupt path. That covers the priority-ordered chain of
 * interrupt elements in Hle::chainElements, the InterruptScope that saves registers and switches
 * stacks, and the gate that decides whether an interrupt may be delivered and counts declines by
 * cause. It also covers CD library delivery under the owed-completion hold and the custom
 * exception exit loaded from a twelve-word buffer. Chain and exit tests go through BIOS calls
 * C0:0x02, C0:0x03, A0:0x13, B0:0x18 and B0:0x19 as well as the Hle methods behind them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "psx/cd/OwedCompletionHold.h"
#include "psx/cd/StockLibcd.h"
#include "psx/hle/bios_interrupt.h"

namespace {

using hletest::BiosMachine;
using hletest::captureLines;

std::vector<unsigned> chain(const Hle& hle) {
    // Copies only the live part of the chain, the first chainCount entries, so it can be compared
    // as a vector.
    return {hle.chainElements.begin(), hle.chainElements.begin() + hle.chainCount};
}

TEST(InterruptChain, OrdersByPriorityThenRegistration) {
    BiosMachine machine;
    Hle& hle = machine.hle();
    const auto lines = captureLines("", [&] {
        // C0:0x02 takes the priority in a0 and the element in a1 and answers the element. A
        // priority-0 element goes ahead of earlier priority-1 ones, and equal priorities keep
        // registration order.
        EXPECT_EQ(machine.call('C', 0x02, {1, 0x80050000}), 0x80050000u);
        machine.call('C', 0x02, {1, 0x80050010});
        machine.call('C', 0x02, {0, 0x80050020});
    });
    EXPECT_EQ(chain(hle), (std::vector<unsigned>{0x80050020, 0x80050000, 0x80050010}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[irq] registered interrupt element 0x80050020 prio=0 (chain now 3)");

    // Enqueueing a present element again removes it and reinserts it at its new priority 2, which
    // places it behind 0x80050010.
    machine.call('C', 0x02, {2, 0x80050000});
    EXPECT_EQ(chain(hle), (std::vector<unsigned>{0x80050020, 0x80050010, 0x80050000})) << "re-enqueueing moves it";
    // C0:0x03 removes the element named in a1 and answers it. Removing an absent element and
    // enqueueing address 0 both leave the count at 2.
    EXPECT_EQ(machine.call('C', 0x03, {0, 0x80050010}), 0x80050010u);
    EXPECT_EQ(chain(hle), (std::vector<unsigned>{0x80050020, 0x80050000}));
    machine.call('C', 0x03, {0, 0x80059999});
    machine.call('C', 0x02, {0, 0});
    EXPECT_EQ(hle.chainCount, 2);
}

TEST(InterruptChain, ANinthElementIsDroppedButAPresentOneMayMove) {
    BiosMachine machine;
    Hle& hle = machine.hle();
    for (unsigned i = 0; i < 8; ++i) {
        hle.irqEnq(1, 0x80060000 + 16 * i);
    }
    // Eight elements fill the chain. A ninth is dropped with a warning even at priority 0 and
    // displaces nothing.
    const auto lines = captureLines("", [&] { hle.irqEnq(0, 0x80060100); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[irq:warn] interrupt chain full (8) — dropping elem 0x80060100. Raise IRQ_CHAIN_MAX; a "
                         "silently dropped handler is an interrupt that never gets serviced."}));
    EXPECT_EQ(hle.chainCount, 8);
    // 0x80060070 is already the eighth element, so enqueueing it at priority 0 works in a full
    // chain and moves it to the front.
    hle.irqEnq(0, 0x80060070);
    EXPECT_EQ(hle.chainCount, 8);
    EXPECT_EQ(hle.chainElements[0], 0x80060070u);
}

TEST(InterruptContext, ScopesSaveTheRegistersAndSwitchToTheExceptionStackOnce) {
    BiosMachine machine;
    Core& core = machine.core();
    Hle& hle = machine.hle();
    core.gpr(hletest::kSp) = 0x801FFF00;
    core.gpr(hletest::kRa) = 0x80012345;
    core.gpr(hletest::kS0) = 7;
    {
        // The outermost scope raises inInterrupt to 1, loads sp 0x8000E000 and ra 0xDEAD0000, and
        // blocks further dispatch while it lasts.
        const Hle::InterruptScope outer(hle, core);
        EXPECT_EQ(hle.inInterrupt, 1u);
        EXPECT_EQ(core.gpr(hletest::kSp), 0x8000E000u);
        EXPECT_EQ(core.gpr(hletest::kRa), 0xDEAD0000u);
        EXPECT_FALSE(hle.canDispatchInterrupt(core));
        core.gpr(hletest::kSp) = 0x8000DF00;
        {
            // A nested scope keeps the sp set inside the outer scope (0x8000DF00). On exit it
            // still restores s0 from 99 back to the 7 it saved.
            const Hle::InterruptScope inner(hle, core);
            EXPECT_EQ(core.gpr(hletest::kSp), 0x8000DF00u) << "a nested scope keeps the stack";
            core.gpr(hletest::kS0) = 99;
        }
        // inInterrupt is still 1 after the inner scope ends, so only the outermost scope clears
        // it.
        EXPECT_EQ(hle.inInterrupt, 1u);
        EXPECT_EQ(core.gpr(hletest::kS0), 7u);
    }
    // Leaving the outer scope restores sp and ra and allows dispatch again.
    EXPECT_EQ(hle.inInterrupt, 0u);
    EXPECT_EQ(core.gpr(hletest::kSp), 0x801FFF00u);
    EXPECT_EQ(core.gpr(hletest::kRa), 0x80012345u);
    EXPECT_TRUE(hle.canDispatchInterrupt(core));
    hle.interruptsEnabled = 0;
    EXPECT_FALSE(hle.canDispatchInterrupt(core));
    hle.interruptsEnabled = 1;
    // Dispatch also needs no native function in progress: nativeFunction 0x800000B0 blocks it even
    // with interrupts enabled.
    core.nativeFunction = 0x800000B0;
    EXPECT_FALSE(hle.canDispatchInterrupt(core));
}

TEST(InterruptGate, IsDeliverableOnlyWithAPendingInterruptAndSomeoneToTakeIt) {
    BiosMachine machine;
    Core& core = machine.core();
    Hle& hle = machine.hle();
    machine.game().core.iMask = 1;
    core.raiseInterrupt(kIrqVBlank);
    // With VBlank pending and unmasked, delivery still needs something to take it: true as the
    // second argument, or an installed custom exit.
    EXPECT_FALSE(hle.irqDeliverable(core, false));
    EXPECT_TRUE(hle.irqDeliverable(core, true));
    hle.customExit = 0x80070000;
    EXPECT_TRUE(hle.irqDeliverable(core, false));
    // The check-interrupts work bit stays set while a custom exit is installed or a DMA callback
    // is owed, and it is cleared only when neither holds.
    hle.disarmIrqGateIfIdle(core, false);
    EXPECT_EQ(core.pendingWork & Core::kPendingCheckInterrupts, Core::kPendingCheckInterrupts);
    hle.customExit = 0;
    core.dma.owed = 1u << 2;
    hle.disarmIrqGateIfIdle(core, false);
    EXPECT_EQ(core.pendingWork & Core::kPendingCheckInterrupts, Core::kPendingCheckInterrupts) << "a callback is owed";
    core.dma.owed = 0;
    hle.disarmIrqGateIfIdle(core, false);
    EXPECT_EQ(core.pendingWork & Core::kPendingCheckInterrupts, 0u);
}

TEST(InterruptGate, DeclinesAreCountedByCauseWhileTheChannelIsOn) {
    BiosMachine machine;
    Hle& hle = machine.hle();
    const auto lines = captureLines("irq", [&] {
        hle.interruptsEnabled = 0;
        // Declines are counted by cause: interrupts disabled counts as critical-section,
        // inInterrupt as nested, and anything else as transient.
        hle.countDecline(machine.core());
        hle.interruptsEnabled = 1;
        hle.inInterrupt = 1;
        hle.countDecline(machine.core());
        hle.inInterrupt = 0;
        for (int i = 0; i < 199998; ++i) {
            hle.countDecline(machine.core());
        }
    });
    EXPECT_EQ(hle.declinedCriticalSection, 1u);
    EXPECT_EQ(hle.declinedNested, 1u);
    EXPECT_EQ(hle.declinedTransient, 199998u);
    // One summary line is logged when the total reaches 200000 (1 + 1 + 199998), showing the
    // current irq_enabled.
    EXPECT_EQ(lines, (std::vector<std::string>{"[irq] delivery declined 200000 times: critical-section=1 nested=1 "
                                               "transient=199998 (irq_enabled=1 now)"}));
    // Outside captureLines the irq channel is off, and countDecline then counts nothing.
    hle.countDecline(machine.core());
    EXPECT_EQ(hle.declinedTransient, 199998u) << "nothing is counted while the channel is off";
}

// A CD library that delivers its callbacks from the CD interrupt.
struct InterruptCdLibrary : psx::cd::StockLibcd {
    bool deliversOnInterrupt() const override { return true; }
    // Counts its calls and records whether the owed-completion hold was active during the call.
    // result is what it hands back to irqPoll.
    int deliverOnInterrupt(Core& core) override {
        ++deliveries;
        held = core.game->cdController.owedCompletionHeld();
        return result;
    }
    int deliveries = 0;
    bool held = false;
    int result = 2;
};

TEST(InterruptPoll, TheCdLibraryDeliversWhenNoHandlerRanWithOwedCompletionsHeld) {
    BiosMachine machine;
    Core& core = machine.core();
    InterruptCdLibrary cd;
    machine.game().cd.library = &cd;
    machine.game().core.iMask = 1u << kIrqCdrom;
    // No CD interrupt has been raised yet, so the poll does not call the library.
    machine.hle().irqPoll(&core);
    EXPECT_EQ(cd.deliveries, 0) << "nothing pending";
    core.raiseInterrupt(kIrqCdrom);
    captureLines("", [&] { machine.hle().irqPoll(&core); });
    EXPECT_EQ(cd.deliveries, 1);
    // The hold was active while the library delivered and is released after the poll.
    EXPECT_TRUE(cd.held);
    EXPECT_FALSE(core.game->cdController.owedCompletionHeld());

    // With interruptsEnabled at 0 the poll declines, and the library is not called again.
    machine.hle().interruptsEnabled = 0;
    machine.hle().irqPoll(&core);
    EXPECT_EQ(cd.deliveries, 1) << "a critical section declines delivery";
}

TEST(InterruptPoll, OnlyTheOutermostOwedCompletionHoldReleases) {
    BiosMachine machine;
    const psx::cd::CdController& controller = machine.game().cdController;
    {
        const psx::cd::OwedCompletionHold outer(machine.core());
        { const psx::cd::OwedCompletionHold inner(machine.core()); }
        // Holds nest: the inner hold ending leaves the controller held, and only the end of the
        // outer hold releases it.
        EXPECT_TRUE(controller.owedCompletionHeld());
    }
    EXPECT_FALSE(controller.owedCompletionHeld());
}

// The custom exception exit is dispatched through a run function; these
// stand in for the guest routine.
void returnsThroughReturnFromException(Core*, unsigned) { psx::hle::returnFromException(true); }
// Stores the routine address it was given in a3, so the test can see which routine the exit
// passed.
void returnsNormally(Core* core, unsigned routine) { core->gpr(hletest::kA3) = routine; }

TEST(CustomExceptionExit, LoadsItsContextAndTellsHowTheRoutineEnded) {
    BiosMachine machine;
    Core& core = machine.core();
    constexpr unsigned kBuffer = 0x80070000;
    // Words in jmp_buffer order: ra, sp, fp, s0 to s7 (values 10 to 17), then gp.
    const std::vector<unsigned> words = {0x80012000, 0x801FF000, 0x801FF100, 10, 11, 12,
                                         13,         14,         15,         16, 17, 0x80090000};
    for (unsigned i = 0; i < words.size(); ++i) {
        core.mem_w32(kBuffer + 4 * i, words[i], hletest::kMapped);
    }

    // A zero buffer address answers 0.
    EXPECT_EQ(psx::hle::dispatchInterruptCustomExit(&core, 0, returnsNormally), 0);
    // A routine that ends through ReturnFromException gives 1. sp, fp, the s registers and gp are
    // loaded from the buffer, and v0 is 1 afterwards.
    EXPECT_EQ(psx::hle::dispatchInterruptCustomExit(&core, kBuffer, returnsThroughReturnFromException), 1);
    EXPECT_EQ(core.gpr(hletest::kSp), 0x801FF000u);
    EXPECT_EQ(core.gpr(hletest::kFp), 0x801FF100u);
    EXPECT_EQ(core.gpr(hletest::kS0 + 7), 17u);
    EXPECT_EQ(core.gpr(hletest::kGp), 0x80090000u);
    EXPECT_EQ(core.gpr(hletest::kV0), 1u);
    // A routine that returns normally gives 2. It is called with the buffer's ra as its routine
    // argument.
    EXPECT_EQ(psx::hle::dispatchInterruptCustomExit(&core, kBuffer, returnsNormally), 2);
    EXPECT_EQ(core.gpr(hletest::kA3), 0x80012000u) << "the routine is the buffer's ra";
    // With ra zeroed the buffer holds no routine, and the call answers 0.
    core.mem_w32(kBuffer, 0, hletest::kMapped);
    EXPECT_EQ(psx::hle::dispatchInterruptCustomExit(&core, kBuffer, returnsNormally), 0);
}

TEST(CustomExceptionExit, IsInstalledAndTracedByTheB0Calls) {
    BiosMachine machine;
    Core& core = machine.core();
    core.gpr(hletest::kRa) = 0x80012000;
    core.gpr(hletest::kSp) = 0x801FF000;
    core.gpr(hletest::kS0 + 3) = 0x33;
    // A0:0x13 saves the caller's registers into the buffer: ra at offset 0 and s3 at 24, since s0
    // starts at 12 after ra, sp and fp.
    machine.call('A', 0x13, {0x80070000});
    EXPECT_EQ(core.mem_r32(0x80070000), 0x80012000u);
    EXPECT_EQ(core.mem_r32(0x80070000 + 12 + 12), 0x33u);
    // B0:0x19 installs the buffer as the custom exit and traces ten lines: the call itself, then
    // ra/sp/fp/gp on one line, then each of s0 to s7 on its own line.
    const auto lines = captureLines("bios", [&] { machine.call('B', 0x19, {0x80070000}); });
    EXPECT_EQ(machine.hle().customExit, 0x80070000u);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1],
              "[bios] B0:0x19 custom-exit buf=0x80070000: ra=0x80012000 sp=0x801FF000 fp=0x00000000 gp=0x00000000");
    EXPECT_EQ(lines[5], "[bios]   s3 = 0x00000033");
    // B0:0x18 removes the installed exit.
    machine.call('B', 0x18);
    EXPECT_EQ(machine.hle().customExit, 0u);
}

}  // namespace
