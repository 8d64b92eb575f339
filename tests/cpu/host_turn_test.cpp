/*
 * Checks HostTurnClock. When armed with a handler and a field rate in millihertz, it works out how
 * many guest ticks separate host turns. When serviced, it runs the handler for a requested turn
 * and restores the guest registers and pc afterwards.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cpu/HostTurnClock.h"
#include "machine.h"

namespace {

using namespace psx::cpu;
using exectest::LogCapture;

// Clobbers s0 and pc and re-enters service from inside the handler, so the tests can see both
// restored and the nested turn request deferred.
int handlerCalls = 0;

void clobberRegisters(Core* core) {
    ++handlerCalls;
    core->gpr(16) = 0xDEAD;
    core->pc() = 0x80099999;
    // A turn requested while the handler runs waits for a later check.
    core->pendingWork |= Core::kPendingHostTurn;
    core->hostTurnClock.service(*core);
}

TEST(HostTurnClock, UnarmedItNeverLimitsASegmentAndOnlyClearsARequestedTurn) {
    const auto core = exectest::makeCore();
    HostTurnClock& clock = core->hostTurnClock;
    // Unarmed, the clock reports the largest tick count, and service clears only the host-turn
    // bit, leaving the interrupt check pending.
    EXPECT_EQ(clock.ticksUntilDue(*core), std::numeric_limits<std::uint64_t>::max());
    core->pendingWork = Core::kPendingHostTurn | Core::kPendingCheckInterrupts;
    clock.service(*core);
    EXPECT_EQ(core->pendingWork, Core::kPendingCheckInterrupts);
}

TEST(HostTurnClock, ArmingRefusesAZeroRateAndKeepsTheFirstArming) {
    const auto core = exectest::makeCore();
    HostTurnClock& clock = core->hostTurnClock;
    LogCapture log;
    clock.arm(*core, &clobberRegisters, 0);
    EXPECT_TRUE(log.contains("refusing to arm: a null handler or a zero field rate (0 mHz)"));
    EXPECT_FALSE(clock.armed());

    // 59817 mHz is 59.817 Hz, logged as one field per 566206 guest ticks. The later 49760 arming
    // is ignored, so the count stays 566206.
    clock.arm(*core, &clobberRegisters, 59'817);
    EXPECT_TRUE(log.contains("host turn armed at 59.817 Hz: one field per 566206 guest ticks"));
    clock.arm(*core, &clobberRegisters, 49'760);
    EXPECT_TRUE(log.contains("already has a host clock; ignoring the second arm"));
    EXPECT_EQ(clock.ticksUntilDue(*core), 566'206u);
}

TEST(HostTurnClock, TheHandlerRunsWithTheGuestRegistersPreserved) {
    const auto core = exectest::makeCore();
    core->hostTurnClock.arm(*core, &clobberRegisters, 59'817);
    core->gpr(16) = 0x1234;
    core->pc() = 0x80010000;
    core->pendingWork = Core::kPendingHostTurn;
    handlerCalls = 0;
    // handlerCalls ends at 1 because the nested service inside the handler does not run it again.
    core->hostTurnClock.service(*core);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(core->gpr(16), 0x1234u);
    EXPECT_EQ(core->pc(), 0x80010000u);
    EXPECT_EQ(core->pendingWork, Core::kPendingHostTurn);  // the nested request waits
    core->hostTurnClock.reset();
    EXPECT_FALSE(core->hostTurnClock.armed());
}

}  // namespace
