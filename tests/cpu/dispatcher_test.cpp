/*
 * Tests how native overrides and host services are installed at guest addresses and reached when
 * guest code calls them. Overrides are keyed by the exact address and the active image that owns
 * it. The dispatcher classifies each address as host service, plain guest code or no code image.
 * Guest calls made from inside an override record it as their dispatcher. Install and remove
 * failures are refused with a logged cause, installNativeOverride ends the process on refusal, and
 * unserved BIOS calls or parked exits end a run with the matching reason.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>

#include "cpu/ExecutionControl.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/execution.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "machine.h"
#include "support/child_process.h"

namespace {

using namespace psx::cpu;
using namespace exectest;

constexpr auto kValue = NativeReturn::Value;

void returnsNinety(Core* core) { core->gpr(kV0) = 90; }
void returnsSeventy(Core* core) { core->gpr(kV0) = 70; }
void endsTheFrame(Core* core) { requestExecutionExit(*core, ExecutionExitReason::frame_boundary); }

// v0 of call_target calling the routine at target: that routine's v0 + 1.
unsigned callThrough(Machine& m, unsigned target) {
    EXPECT_TRUE(m.call(kCallTarget, target).returned());
    return m.core.gpr(kV0);
}

TEST(NativeDispatcher, OverridesAreKeyedByTheAddressAsGiven) {
    Machine m;
    // The override is registered under the image that owns kLeafValue, and the key reports that
    // image.
    const std::optional<NativeKey> key = tryInstallNativeOverride(m.core, kLeafValue, "leaf", &returnsNinety, kValue);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->image, m.image);
    // call_target adds 1 to the callee's v0. Through the override that is 90 + 1 = 91; through the
    // physical alias, which the override does not cover, it is 0x1234 + 1 = 0x1235.
    EXPECT_EQ(callThrough(m, kLeafValue), 91u);
    EXPECT_EQ(callThrough(m, kLeafValue & 0x1FFFFFFF), 0x1235u);  // the guest body

    prepareCall(m.core);
    // callOriginal bypasses the installed override and runs the guest body, leaving 0x1234 in v0.
    EXPECT_TRUE(callOriginal(m.core, kLeafValue, kBudget).returned());
    EXPECT_EQ(m.core.gpr(kV0), 0x1234u);

    // After removal, the same call reaches the guest body again.
    EXPECT_TRUE(removeNativeOverride(m.core, kLeafValue));
    EXPECT_EQ(callThrough(m, kLeafValue), 0x1235u);
}

TEST(NativeDispatcher, RegistrationFailuresAreRefusedWithTheirCause) {
    Machine m;
    LogCapture log;
    ASSERT_TRUE(tryInstallNativeOverride(m.core, kLeafValue, "first", &returnsNinety, kValue));
    // The duplicate is refused and the first owner keeps the address, as the 91 below confirms.
    // The log names both owners and the image's id and generation.
    EXPECT_FALSE(tryInstallNativeOverride(m.core, kLeafValue, "second", &returnsSeventy, kValue));
    EXPECT_TRUE(
        log.contains(fmt::format("refused duplicate override 'second' at image {}:{} address 0x80010008; "
                                 "owned by 'first'",
                                 m.image.id, m.image.generation)));
    EXPECT_EQ(callThrough(m, kLeafValue), 91u);

    // 0x80150000 lies in no active image, and a null function cannot be installed. Removing where
    // nothing is installed also fails with a logged cause.
    EXPECT_FALSE(tryInstallNativeOverride(m.core, 0x80150000, "stray", &returnsNinety, kValue));
    EXPECT_TRUE(log.contains("cannot install 'stray' at 0x80150000: no active image owns that address"));
    EXPECT_FALSE(tryInstallNativeOverride(m.core, kSum4, "empty", nullptr, kValue));
    EXPECT_TRUE(log.contains("cannot install 'empty' at 0x80010010: it has no native implementation"));
    EXPECT_FALSE(removeNativeOverride(m.core, kSum4));
    EXPECT_TRUE(
        log.contains(fmt::format("cannot remove the override at 0x80010010: image {}:{} has no native owner "
                                 "there",
                                 m.image.id, m.image.generation)));
}

// Runs in a child process because installNativeOverride, unlike the try form, is expected to abort
// when the second install is refused.
KEPLIN_SCENARIO(install_override_twice) {
    Machine m;
    installNativeOverride(m.core, kLeafValue, "first", &returnsNinety, kValue);
    installNativeOverride(m.core, kLeafValue, "second", &returnsSeventy, kValue);
    return 0;
}

TEST(NativeDispatcher, AnOverrideThatCannotBeInstalledEndsTheProcess) {
    const testsupport::ChildResult child = testsupport::run_scenario("install_override_twice");
    EXPECT_EQ(child.signal, SIGABRT);
    // The refusal is logged exactly once before the abort.
    EXPECT_EQ(testsupport::lines_with(child.err, "refused duplicate override 'second'").size(), 1u);
}

TEST(NativeDispatcher, AnUnservedBiosCallEndsTheRunAsAFaultNamingIt) {
    Machine m;
    LogCapture log;
    // kBiosCall reaches the BIOS entry at 0xC0 with a service that is not served. The run ends
    // there as a fault and counts one executor fault.
    const ExecutionResult result = m.call(kBiosCall);
    EXPECT_EQ(result.reason, ExecutionExitReason::fault);
    EXPECT_EQ(result.detail, "unimplemented BIOS service");
    EXPECT_EQ(result.pc, 0xC0u);
    EXPECT_TRUE(log.contains("unimplemented BIOS C0:0x7F"));
    EXPECT_TRUE(log.contains("host dispatch to 0x000000C0 FAILED (unimplemented BIOS service)"));
    EXPECT_EQ(m.core.mipsrecExecutor().counters().faults, 1u);
}

TEST(NativeDispatcher, ADispatchAtGuestZeroReturnsAtOnce) {
    Machine m;
    // Guest address 0 and its KSEG0 alias are treated alike: the dispatch returns at once to ra
    // and leaves the core's pc there.
    for (const unsigned pc : {0x00000000u, 0x80000000u}) {
        m.core.gpr(kRa) = 0x80010104;
        const ExecutionResult result = dispatchGuestHostService(m.core, pc);
        EXPECT_TRUE(result.returned());
        EXPECT_EQ(result.pc, 0x80010104u);
        EXPECT_EQ(m.core.pc(), 0x80010104u);
    }
    // kSum4 is ordinary guest code with no service, while 0x80150000 has no owning image and
    // yields a different detail.
    EXPECT_EQ(dispatchGuestHostService(m.core, kSum4).detail, "guest address has no host service");
    EXPECT_EQ(dispatchGuestHostService(m.core, 0x80150000).detail, "ambiguous code-image identity");
}

TEST(NativeDispatcher, ClassificationIsCachedPerSlotAndSuppressionBypassesAnOverride) {
    Machine m;
    NativeDispatcher& dispatcher = m.core.nativeDispatcher();
    constexpr unsigned kSameSlot = kSum4 + 0x10000;  // 64 KiB on, outside every image
    // Asking three times for both addresses checks that a cached answer for one address sharing
    // the slot does not leak to the other.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(dispatcher.classify(kSum4), kPlainGuestCode);
        EXPECT_EQ(dispatcher.classify(kSameSlot), kNoCodeImage);
    }
    const NativeKey key = *tryInstallNativeOverride(m.core, kSum4, "sum", &returnsNinety, kValue);
    // Installing an override changes kSum4's classification at once, so no stale cached answer
    // survives the install.
    EXPECT_EQ(dispatcher.classify(kSum4), kHostService);
    {
        // While the scope lives, the key's override is suppressed and kSum4 classifies as plain
        // guest code; leaving the scope restores it.
        NativeDispatcher::SuppressionScope suppressed(dispatcher, key);
        EXPECT_EQ(dispatcher.classify(kSum4), kPlainGuestCode);
    }
    EXPECT_EQ(dispatcher.classify(kSum4), kHostService);
}

void callsGuestCode(Core* core) {
    // The override itself makes a guest call, running call_target with a0 = kSum4.
    core->gpr(kA0) = kSum4;
    EXPECT_TRUE(dispatchGuest(*core, kCallTarget, kBudget, "override test").returned());
}

// call_target saves ra 4 bytes below its caller's sp: the outer call at
// kStackTop - 4, the one the override makes 8 bytes lower.
TEST(NativeDispatcher, GuestStoresMadeUnderAnOverrideNameItAsTheirDispatcher) {
    Machine m;
    ASSERT_TRUE(tryInstallNativeOverride(m.core, kLeafValue, "calls guest", &callsGuestCode, kValue));
    EXPECT_TRUE(m.call(kCallTarget, kLeafValue).returned());
    const psx::present::OwnerLedger& ledger = m.core.ownerLedger;
    // The store made by the call inside the override is credited to call_target with kLeafValue as
    // its dispatcher; the outer store has dispatcher 0.
    const psx::present::GuestWriter* inner = ledger.writer(ledger.ownerOf(kStackTop - 12));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->function, kCallTarget);
    EXPECT_EQ(inner->dispatched, kLeafValue);
    const psx::present::GuestWriter* outer = ledger.writer(ledger.ownerOf(kStackTop - 4));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->function, kCallTarget);
    EXPECT_EQ(outer->dispatched, 0u);
    // Override nesting depth is back to zero once the call returns.
    EXPECT_EQ(m.core.nativeOverrides.depth(), 0);
}

TEST(NativeDispatcher, ANativeFunctionsParkedExitEndsTheRunAtItsReturnAddress) {
    Machine m;
    constexpr unsigned kService = 0x80030000;
    // The service requests a frame-boundary exit instead of returning a value.
    m.game->platformHle.insert(kService, &endsTheFrame);
    const ExecutionResult result = m.call(kCallTarget, kService);
    EXPECT_EQ(result.reason, ExecutionExitReason::frame_boundary);
    EXPECT_EQ(m.core.mem_r32(result.pc - 8), 0x0080F809u);  // returns behind call_target's jalr
    // The run parks at the service's return address, clears nativeFunction and consumes the
    // request, leaving none pending.
    EXPECT_EQ(m.core.pc(), result.pc);
    EXPECT_EQ(m.core.nativeFunction, 0u);
    EXPECT_FALSE(m.core.executionControl().pending());
}

}  // namespace
