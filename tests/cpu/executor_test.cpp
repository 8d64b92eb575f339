/*
 * Runs guest routines through the recompiling executor and checks what ends a run and what it
 * counts: cycle and host-dispatch budgets, returns, syscall and break, faults from configuration
 * or process limits, and device time per instruction. It also checks that writes to executable
 * memory make the executor run the new code, whether the guest makes them itself or they are
 * reported through notifyExecutableWrite. Further tests check that GTE registers and
 * projected-vertex places pass between guest and host, and that a guest run started from inside
 * translated code aborts the process. Knob values set through RuntimeValue apply only within their
 * scope.
 */
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "config/knob_testing.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/guest_call.h"
#include "machine.h"
#include "support/child_process.h"

namespace {

using namespace psx::cpu;
using namespace exectest;
using knobtesting::RuntimeValue;

TEST(MipsrecExecutor, ABudgetOfZeroRunsNothing) {
    const auto core = makeCore();
    loadRoutines(*core);
    // A {0, 0} budget stops before the first instruction, reporting the start pc and zero cycles.
    const ExecutionResult result = core->mipsrecExecutor().executeUntilExit(kLeafValue, {0, 0});
    EXPECT_EQ(result.reason, ExecutionExitReason::budget_exhausted);
    EXPECT_EQ(result.pc, kLeafValue);
    EXPECT_EQ(result.cycles, 0u);
    EXPECT_EQ(result.detail, "cycle budget exhausted");
    EXPECT_EQ(core->mipsrecExecutor().counters().executedInstructions, 0u);
}

TEST(MipsrecExecutor, GuestCodeRunsToItsReturnAddress) {
    Machine m;
    // Starting at the return address itself runs nothing.
    EXPECT_EQ(m.core.mipsrecExecutor().executeFunction(kHalt, kHalt, kBudget).cycles, 0u);

    const ExecutionResult result = m.call(kLeafValue);
    EXPECT_TRUE(result.returned());
    EXPECT_EQ(result.pc, kHalt);
    EXPECT_EQ(result.cycles, 4u);  // the slot's jump and its delay slot, then jr and its delay slot
    EXPECT_EQ(m.core.gpr(kV0), 0x1234u);
    EXPECT_EQ(m.core.pc(), kHalt);
}

TEST(MipsrecExecutor, SyscallAndBreakEndTheirRuns) {
    Machine m;
    m.core.gpr(kA0) = 0;
    // With the third argument false, the syscall ends the run as an exception. The exit pc is one
    // word past the checked instruction, and the core's pc matches it.
    const ExecutionResult syscall = m.core.mipsrecExecutor().executeWithBoundary(kSyscall, kHalt, false, kBudget);
    EXPECT_EQ(syscall.reason, ExecutionExitReason::interrupt_or_exception);
    EXPECT_EQ(syscall.detail, "syscall");
    EXPECT_EQ(m.core.mem_r32(syscall.pc - 4), 0x0000000Cu);
    EXPECT_EQ(m.core.pc(), syscall.pc);

    m.core.gpr(kA0) = 7;
    // With the third argument true, a selector of 7 in a0 is refused as a fault.
    const ExecutionResult refused = m.core.mipsrecExecutor().executeWithBoundary(kSyscall, kHalt, true, kBudget);
    EXPECT_EQ(refused.reason, ExecutionExitReason::fault);
    EXPECT_EQ(refused.detail, "unsupported syscall selector");

    LogCapture log;
    const ExecutionResult brk = m.call(kBreak);
    EXPECT_EQ(brk.reason, ExecutionExitReason::host_service);
    EXPECT_EQ(brk.detail, "break");
    // The break's code field is 0x12345, which the log shows in decimal as 74565.
    EXPECT_EQ(m.core.mem_r32(brk.pc - 4), (0x12345u << 6) | 0xD);
    EXPECT_EQ(m.core.pc(), brk.pc);
    EXPECT_EQ(log.count("code 74565"), 1u);
}

TEST(MipsrecExecutor, SelfPatchingGuestCodeRunsItsNewCode) {
    Machine m;
    const auto v0Of = [&](unsigned pc, unsigned a0 = 0) {
        EXPECT_TRUE(m.call(pc, a0).returned());
        return m.core.gpr(kV0);
    };
    // kPatched returns 0x11 until kPatch runs with a0 0x2A; after that the call returns 0x2A, not
    // the stale translation.
    EXPECT_EQ(v0Of(kPatched), 0x11u);
    v0Of(kPatch, 0x2A);
    EXPECT_EQ(v0Of(kPatched), 0x2Au);
    // kPatchOwnBlock changes code in the block being run, and the invalidation counter for source
    // 0 rises.
    EXPECT_EQ(v0Of(kPatchOwnBlock), 0x55u);
    EXPECT_GT(m.core.mipsrecExecutor().counters().invalidationsBySource[0], 0u);
}

// Code at physical 0x10 in its own image; the executor serves no host work so
// that RAM's first words run as guest code.
TEST(MipsrecExecutor, AWriteAcrossTheTopOfThePhysicalWindowAlsoRevokesTheStartOfRam) {
    const auto core = makeCore();
    // The image covers physical [0, 0x100), so the code at 0x10 is owned and gets translated.
    core->imageCatalog().activate("low", {0x0, 0x100}, 1);
    const auto install = [&](unsigned value) {
        const std::array<std::uint32_t, 3> code{0x03E00008, 0x24020000 | value, 0};  // jr ra; li v0, value
        std::memcpy(core->ram.data() + 0x10, code.data(), sizeof code);
    };
    const auto run = [&] {
        // ra is set to the boundary, so jr ra ends the run there.
        core->gpr(kRa) = 0x80000100;
        core->mipsrecExecutor().executeWithBoundary(0x80000010, 0x80000100, false, kBudget);
        return core->gpr(kV0);
    };
    install(1);
    EXPECT_EQ(run(), 1u);
    install(2);  // behind the executor's back: the translated block stays
    EXPECT_EQ(run(), 1u);
    const std::uint64_t before = core->mipsrecExecutor().counters().invalidations;
    // The reported DMA write runs from 0x1FFFFFF0 to 0x20000020, across the top of the physical
    // window. The test expects two invalidations, one reaching the block at RAM's start, so the
    // next run returns 2.
    notifyExecutableWrite(*core, {0x1FFFFFF0, 0x20000020}, ExecutableWriteSource::dma);
    EXPECT_EQ(core->mipsrecExecutor().counters().invalidations, before + 2);
    EXPECT_EQ(run(), 2u);
    // An empty range invalidates nothing.
    notifyExecutableWrite(*core, {0x40, 0x40}, ExecutableWriteSource::dma);
    EXPECT_EQ(core->mipsrecExecutor().counters().invalidations, before + 2);
}

TEST(MipsrecExecutor, DeviceTimeAdvancesOncePerExecutedInstruction) {
    Machine m;
    const std::uint64_t ticks = m.game->timing.guestInstructionTicks();
    EXPECT_TRUE(m.call(kDeviceStore).returned());
    const ExecutorCounters& counters = m.core.mipsrecExecutor().counters();
    EXPECT_GE(counters.deviceClockCommits, 1u);
    EXPECT_GT(counters.deviceClockCommitInstructions, 0u);
    // Device time advances by exactly one tick per executed instruction, however the commits were
    // batched.
    EXPECT_EQ(m.game->timing.guestInstructionTicks() - ticks, counters.executedInstructions);
}

TEST(MipsrecExecutor, GteRegistersTravelThroughTheBridge) {
    Machine m;
    m.core.gte.writeData(0, 0x00050006);
    // kGteMove leaves GTE data register 0 in v0 and places a0 in data register 2.
    EXPECT_TRUE(m.call(kGteMove, 0x00070008).returned());
    EXPECT_EQ(m.core.gpr(kV0), 0x00050006u);
    EXPECT_EQ(m.core.gte.readData(2), 0x00070008u);
}

// A projected vertex stored with SWC2 is a place; a word load carries it to
// the next store, a partial load drops it.
TEST(MipsrecExecutor, ProjectedVerticesArePlacedWhereTheGuestStoresThem) {
    Machine m;
    constexpr unsigned kWords = 0x80100000;
    constexpr unsigned kSxy = 0x00200010;  // x 16, y 32
    // Places are noted only while tracking is on; GTE data register 14 holds the projected value
    // that kPlaceCopies stores.
    m.core.vertexPlaces.track(true);
    m.core.gte.writeData(14, kSxy);
    m.core.gpr(5) = 0;
    EXPECT_TRUE(m.call(kPlaceCopies, kWords).returned());
    for (const unsigned address : {kWords, kWords + 4}) {
        const std::optional<NotedPlace> place = m.core.vertexPlaces.at(address, kSxy);
        ASSERT_TRUE(place) << std::hex << address;
        EXPECT_EQ(place->x, 16.0f);
        EXPECT_EQ(place->y, 32.0f);
    }
    // The third word holds the same value but carries no place, because a partial load carried it
    // there.
    EXPECT_EQ(m.core.mem_r32(kWords + 8), kSxy);
    EXPECT_FALSE(m.core.vertexPlaces.at(kWords + 8, kSxy));

    m.core.gpr(5) = 0x00300030;
    // A word whose value differs from the projected one gets no place.
    EXPECT_TRUE(m.call(kPlaceMismatch, kWords + 12).returned());
    EXPECT_EQ(m.core.mem_r32(kWords + 12), 0x00300030u);
    EXPECT_FALSE(m.core.vertexPlaces.at(kWords + 12, 0x00300030));
}

// A diagnostic hook runs inside translated code; starting a guest run from
// there would re-enter the recompiler.
void reenter(Core& core, const Gte::InstructionRecord&, void*) {
    prepareCall(core);
    dispatchGuest(core, kLeafValue, kBudget, "hook");
}

// Runs in a child process because the hook's nested dispatch is expected to abort.
KEPLIN_SCENARIO(run_from_inside_translated_code) {
    Machine m;
    m.core.gte.setInstructionHooks(&reenter, nullptr, nullptr);
    m.call(kGteCommand);
    return 0;
}

TEST(MipsrecExecutor, AGuestRunStartedFromInsideTranslatedCodeAborts) {
    const testsupport::ChildResult child = testsupport::run_scenario(
        "run_from_inside_translated_code", {.env = {{"ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "1000000"}}});
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_EQ(testsupport::lines_with(child.err, "was started from inside translated code").size(), 1u);
}

void countedService(Core* core) { core->gpr(kV0) = 41; }

TEST(MipsrecExecutor, HostServicesAreDispatchedWithinTheirBudget) {
    Machine m;
    constexpr unsigned kService = 0x80030000;
    m.game->platformHle.insert(kService, &countedService);
    const ExecutionResult served = m.call(kCallTarget, kService);
    EXPECT_TRUE(served.returned());
    // call_target adds one to the service's 41.
    EXPECT_EQ(m.core.gpr(kV0), 42u);

    m.core.gpr(kA0) = kService;
    prepareCall(m.core);
    // A host-dispatch budget of 0 stops the run at the service address before serving it, counting
    // one pc outside any code image.
    const ExecutionResult exhausted = m.core.mipsrecExecutor().executeFunction(kCallTarget, kHalt, {1000, 0});
    EXPECT_EQ(exhausted.reason, ExecutionExitReason::budget_exhausted);
    EXPECT_EQ(exhausted.pc, kService);
    EXPECT_EQ(exhausted.detail, "host dispatch budget exhausted");
    EXPECT_EQ(m.core.mipsrecExecutor().counters().pcOutsideCodeImage, 1u);
}

TEST(MipsrecExecutor, TheNinthLiveMachineIsRefusedOnce) {
    std::vector<std::unique_ptr<Core>> cores;
    for (int i = 0; i < 8; ++i) {
        // Each core runs once with a {0, 0} budget, leaving eight machines live before the ninth
        // is made.
        cores.push_back(makeCore());
        EXPECT_EQ(cores.back()->mipsrecExecutor().executeUntilExit(kHalt, {0, 0}).reason,
                  ExecutionExitReason::budget_exhausted);
    }
    LogCapture log;
    const auto ninth = makeCore();
    // Both runs of the ninth fail, the refusal is logged only once, and each failed run counts as
    // a fault.
    for (int run = 0; run < 2; ++run) {
        const ExecutionResult result = ninth->mipsrecExecutor().executeUntilExit(kHalt, {0, 0});
        EXPECT_EQ(result.reason, ExecutionExitReason::fault);
        EXPECT_EQ(result.detail, "Mipsrec initialization failed");
    }
    EXPECT_EQ(log.count("refusing to initialize a 9. Mipsrec machine in one process (8 already live)"), 1u);
    EXPECT_FALSE(ninth->mipsrecExecutor().available());
    EXPECT_EQ(ninth->mipsrecExecutor().counters().faults, 2u);
}

TEST(MipsrecExecutor, TheFallbackLimitKnobIsObeyedAndReported) {
    Machine m;
    {
        RuntimeValue invalid("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "-1");
        LogCapture log;
        const ExecutionResult result = m.call(kLeafValue);
        EXPECT_EQ(result.reason, ExecutionExitReason::fault);
        EXPECT_EQ(result.detail, "ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT=-1 is invalid; expected a non-negative integer");
        // The counter records the rejected value as given.
        EXPECT_EQ(m.core.mipsrecExecutor().counters().maxBlocksPerExecution, -1);
        EXPECT_TRUE(log.contains("invalid-policy: fallback: max_blocks_per_execution=-1"));
    }
    {
        // The block that stores into itself is always interpreted.
        RuntimeValue none("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "0");
        LogCapture log;
        // With a limit of 0 no block may be interpreted, so kPatchOwnBlock is refused before
        // interpreter execution. The detail reports the admitted count and the limit.
        const ExecutionResult result = m.call(kPatchOwnBlock);
        EXPECT_EQ(result.reason, ExecutionExitReason::fault);
        EXPECT_EQ(result.detail.rfind("Mipsrec fallback refused before interpreter execution: reason=", 0), 0u);
        EXPECT_NE(result.detail.find(", admitted_blocks=0, limit=0"), std::string::npos);
        EXPECT_TRUE(log.contains("threshold-exceeded: guest: calls="));
        EXPECT_EQ(m.core.mipsrecExecutor().counters().refusedCalls, 1u);
    }
    // With both knob values out of scope, the plain call returns normally again.
    EXPECT_TRUE(m.call(kLeafValue).returned());
}

}  // namespace
