/*
 * Exercises the public state API on TestMachine instances. It covers init refusing incomplete
 * callbacks, destroy logging RAM usage and returning the memory counters to their earlier values,
 * execution statistics and fallback names, the rules for cycle targets, the boundary and admission
 * callbacks, and fetches that no map entry covers. Each execute test first resets the cycle
 * counter and then calls mipsrec_execute with a target. It then reads the returned pc, the exit
 * flags and the stats.
 */
#include "Harness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using namespace mips;

// Snapshots every memory-use counter, indexed by mipsrec_mem_use, so a test can compare the totals
// before and after a machine's lifetime.
std::array<uint32_t, MEM_USE_COUNT> counters() {
    std::array<uint32_t, MEM_USE_COUNT> out;
    for (uint32_t k = 0; k < MEM_USE_COUNT; ++k) {
        out[k] = mipsrec_get_mem_usage(mipsrec_mem_use(k));
    }
    return out;
}

// Both ops with only cop2_operation set and a null ops pointer make init return null; stderr is
// captured to check the missing-callbacks message.
TEST(Lifecycle, MissingCallbacksGiveNoState) {
    mipsrec_mem_map map[18] = {};
    mipsrec_ops ops = {};
    ops.cop2_operation = [](mipsrec_state*, uint32_t) {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(mipsrec_init("test", map, 18, &ops), nullptr);
    EXPECT_EQ(mipsrec_init("test", map, 18, nullptr), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Missing callbacks in mipsrec_ops structure\n"), std::string::npos);
}

TEST(Lifecycle, DestroyReportsUsageAndReturnsTheCounters) {
    // The baseline is taken before any machine exists. While the machine is alive, state usage is
    // above the baseline, and after destroy every counter equals it again. The registers struct
    // starts at the state's address, LO sits at gpr[32], and the context is the TestMachine
    // itself.
    const auto baseline = counters();
    const std::vector<std::string> lines = testsupport::captureLines("mipsrec", [&] {
        TestMachine machine;
        ASSERT_NE(machine.state, nullptr);
        EXPECT_GT(mipsrec_get_mem_usage(MEM_USE_STATE), baseline[MEM_USE_STATE]);
        machine.write(0x80010000, {addiu(v0, zero, 1), break_});
        machine.runUntilStop(0x80010000);
        EXPECT_EQ(mipsrec_get_registers(machine.state), reinterpret_cast<mipsrec_registers*>(machine.state));
        EXPECT_EQ(&machine.gpr()[REG_LO], &mipsrec_get_registers(machine.state)->gpr[32]);
        EXPECT_EQ(mipsrec_get_context(machine.state), &machine);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[mipsrec] Memory map is sub-par. Emitted code will be slow.");
    EXPECT_TRUE(lines.back().starts_with("[mipsrec] Mipsrec RAM usage: IR ")) << lines.back();
    EXPECT_EQ(counters(), baseline);
    EXPECT_EQ(mipsrec_get_average_ipi(), 0.0f);

    // The usage line is said with no debug channel on.
    const std::vector<std::string> plain = testsupport::captureLines("", [] { TestMachine machine; });
    // With no channel given, only one line is captured, the usage line; the sub-par map message
    // does not appear.
    ASSERT_EQ(plain.size(), 1u) << ::testing::PrintToString(plain);
    EXPECT_TRUE(plain[0].starts_with("[mipsrec] Mipsrec RAM usage: IR ")) << plain[0];
}

TEST(Execution, NamesAndCounters) {
    // Reason 3 names jit_compile_failure, and reason 6 gives invalid.
    EXPECT_STREQ(mipsrec_fallback_reason_name(3), "jit_compile_failure");
    EXPECT_STREQ(mipsrec_fallback_reason_name(6), "invalid");

    TestMachine machine;
    machine.write(0x80010000, {addiu(v0, zero, 1), break_});
    machine.runUntilStop(0x80010000);
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state);
    // Two instructions ran compiled from one block entered once, with no fallback; after the
    // reset, the last fallback's reason, pc and detail all read 0.
    EXPECT_EQ(stats->compiled_instructions, 2u);
    EXPECT_EQ(stats->compiled_entries, 1u);
    EXPECT_EQ(stats->blocks_compiled, 1u);
    EXPECT_EQ(stats->fallbacks, 0u);
    EXPECT_TRUE(mipsrec_execution_is_dynarec_dominated(machine.state));
    mipsrec_reset_execution_stats(machine.state);
    const mipsrec_fallback_event* last = mipsrec_get_last_fallback(machine.state);
    EXPECT_EQ(last->reason + last->pc + uint32_t(last->detail), 0u);
}

// A target equal to the clock runs nothing: execute returns the start pc, sets no exit flag and
// leaves v0 untouched.
TEST(Execution, TargetAtTheClockRunsNothing) {
    TestMachine machine;
    machine.write(0x80010000, {addiu(v0, zero, 1), break_});
    mipsrec_reset_cycle_count(machine.state, 100);
    EXPECT_EQ(mipsrec_execute(machine.state, 0x80010000, 100), 0x80010000u);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), 0u);
    EXPECT_EQ(machine.gpr()[v0], 0u);
}

TEST(Execution, HugeAllowancesStillRun) {
    TestMachine machine;
    machine.write(0x80010000, {addiu(v0, zero, 1), break_});
    mipsrec_reset_cycle_count(machine.state, 0);
    // A target 0x80000000 cycles ahead still reaches the break at 0x80010004. With the clock at
    // 0x10, the target 0x8 lies behind it and also runs to the break.
    EXPECT_EQ(mipsrec_execute(machine.state, 0x80010000, 0x80000000u), 0x80010004u);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BREAK);
    mipsrec_reset_cycle_count(machine.state, 0x10);
    EXPECT_EQ(mipsrec_execute(machine.state, 0x80010000, 0x8), 0x80010004u) << "a wrapped target runs to the end";
}

TEST(Execution, TargetChangesWaitForFlagsToClear) {
    TestMachine machine;
    mipsrec_reset_cycle_count(machine.state, 0);
    // While EXIT_FLAG_CHECK_INTERRUPT is set, asking for a target of 500 leaves target_cycle at
    // its earlier 0.
    mipsrec_set_exit_flags(machine.state, EXIT_FLAG_CHECK_INTERRUPT);
    mipsrec_set_target_cycle_count(machine.state, 500);
    EXPECT_EQ(machine.state->target_cycle, 0u);
}

// pcs records each pc the callback sees, answer picks its reply, and redirect is the destination
// used when answer is 2.
struct BoundaryLog {
    std::vector<uint32_t> pcs;
    int answer = 1;
    uint32_t redirect = 0;
};

// With answer 2, every pc other than redirect is sent there through *next with the reply 2, and
// redirect itself gets 0 so it runs. Any other answer is returned as it is.
int boundary(mipsrec_state*, uint32_t pc, uint32_t* next, void* opaque) {
    auto* log = static_cast<BoundaryLog*>(opaque);
    log->pcs.push_back(pc);
    if (log->answer == 2 && pc != log->redirect) {
        *next = log->redirect;
        return 2;
    }
    return log->answer == 2 ? 0 : log->answer;
}

TEST(Execution, BoundaryCallbackStopsAndRedirects) {
    BoundaryLog log;
    TestMachine::Options options;
    options.boundary = boundary;
    options.boundaryOpaque = &log;
    TestMachine machine(options);
    machine.write(0x80010000, {addiu(v0, zero, 1), break_});
    machine.write(0x80010100, {addiu(v0, zero, 2), break_});

    mipsrec_reset_cycle_count(machine.state, 0);
    // Answer 1 stops before the block runs: the start pc comes back, v0 stays 0 and the
    // boundary-stop flag is set.
    EXPECT_EQ(mipsrec_execute(machine.state, 0x80010000, 1000), 0x80010000u);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BOUNDARY_STOP);
    EXPECT_EQ(machine.gpr()[v0], 0u);

    // The callback is called at 0x80010000, redirects to 0x80010100, is called again there and
    // lets it run, so v0 becomes 2.
    log = {{}, 2, 0x80010100};
    mipsrec_reset_cycle_count(machine.state, 0);
    mipsrec_execute(machine.state, 0x80010000, 1000);
    EXPECT_EQ(log.pcs, (std::vector<uint32_t>{0x80010000, 0x80010100}));
    EXPECT_EQ(machine.gpr()[v0], 2u);
}

TEST(Execution, FetchOutsideEveryEntryIsASegfault) {
    TestMachine machine;
    testing::internal::CaptureStderr();
    mipsrec_reset_cycle_count(machine.state, 0);
    // 0x1F000000 is covered by no map entry. Execute returns it with the segfault flag, counts one
    // unsafe-fetch fallback with detail -14, and interprets nothing.
    EXPECT_EQ(mipsrec_execute(machine.state, 0x1F000000, 1000), 0x1F000000u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_SEGFAULT);
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state);
    EXPECT_EQ(stats->fallbacks_by_reason[FALLBACK_UNSAFE_FETCH], 1u);
    EXPECT_EQ(stats->last_fallback.detail, -14);
    EXPECT_EQ(stats->interpreted_instructions, 0u);
}

TEST(Execution, RefusedFallbackStopsAtTheBlock) {
    TestMachine::Options options;
    // The admission callback returns 1 for every fallback event; the self-modifying block then
    // stops at its start with the refused flag, one refusal is counted under self-modifying code,
    // and nothing is interpreted.
    options.admission = [](mipsrec_state*, const mipsrec_fallback_event*, void*) { return 1; };
    TestMachine machine(options);
    // A store into its own block: never compiled, only interpreted.
    machine.write(0x80010000, {lui(t0, 0x8001), sw(zero, 12, t0), nop, break_});
    mipsrec_reset_cycle_count(machine.state, 0);
    EXPECT_EQ(mipsrec_execute(machine.state, 0x80010000, 1000), 0x80010000u);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_FALLBACK_REFUSED);
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state);
    EXPECT_EQ(stats->refused_by_reason[FALLBACK_SELF_MODIFYING_CODE], 1u);
    EXPECT_EQ(stats->interpreted_instructions, 0u);
}

}  // namespace
