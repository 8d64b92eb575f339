/*
 * Checks judgeCompletedCall, which compares a call run as original guest code with the same call
 * run natively. It compares register and memory snapshots, exit results and side-effect logs. The
 * Runs helper starts both sides from identical blank snapshots and results, so each test changes
 * only the native side or the logs before judging. Bytes inside a dead-stack window below the
 * entry sp are skipped, and caller-saved registers are not compared. The outcome keeps the first
 * difference, up to eight further ones, and counts of all that differed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/DifferentialContract.h"
#include "psx/core/Core.h"

namespace {

using namespace psx::cpu;

constexpr std::uint32_t kEntrySp = 0x801FFF00;
// The dead stack is the 8192 bytes just below the entry sp, [0x801FDF00, 0x801FFF00); their
// contents after the call are not compared.
constexpr DeadStack kDeadStack{kEntrySp, 8192};

MachineSnapshot blankSnapshot() {
    MachineSnapshot snapshot;
    snapshot.ram.assign(Core::kRamBytes, 0);
    snapshot.scratchpad.assign(Core::kScratchpadBytes, 0);
    // Both runs enter with sp, gpr 29, at kEntrySp, which anchors the dead-stack window.
    snapshot.gpr[29] = kEntrySp;
    return snapshot;
}

// The two runs of one call, alike until a test changes one of them.
struct Runs {
    MachineSnapshot original = blankSnapshot();
    MachineSnapshot native = blankSnapshot();
    ExecutionResult originalResult{ExecutionExitReason::guest_return, 0x80010000, 0, ""};
    ExecutionResult nativeResult{ExecutionExitReason::guest_return, 0x80010000, 0, ""};
    std::vector<SideEffect> originalEffects;
    std::vector<SideEffect> nativeEffects;

    DifferentialOutcome judge(NativeReturn returns = NativeReturn::Value, DeadStack deadStack = kDeadStack) const {
        return judgeCompletedCall({original, originalResult, originalEffects}, {native, nativeResult, nativeEffects},
                                  deadStack, returns);
    }
};

TEST(DifferentialContract, CallerSavedRegistersAndAVoidOverridesResultAreNotCompared) {
    Runs runs;
    runs.native.gpr[8] = 0x1234;  // t0
    runs.native.gpr[2] = 7;       // v0
    runs.native.hi = 9;
    // With a void return even v0 is ignored. With a value return, v0 is the one differing
    // register, and the detail names both of its values.
    EXPECT_EQ(runs.judge(NativeReturn::Void).verdict, DifferentialVerdict::match);
    const DifferentialOutcome valued = runs.judge(NativeReturn::Value);
    EXPECT_EQ(valued.verdict, DifferentialVerdict::mismatch);
    EXPECT_EQ(outcomeDetail(valued),
              "first difference register v0: original 0x00000000 native 0x00000007 (1 register(s), 0 memory range(s) / "
              "0 byte(s) differ)");
}

TEST(DifferentialContract, TenDifferingRegistersKeepTheFirstAndEightMore) {
    Runs runs;
    // A differing continuation pc is reported first, ahead of any register.
    runs.nativeResult.pc = 0x80010004;
    for (unsigned r = 16; r <= 23; ++r) {  // s0-s7
        runs.native.gpr[r] = r;
    }
    // IR0 differs only in its upper half, which reads back as the sign of the lower one.
    runs.native.gte.registers[8] = 0xFFFF8000;
    runs.original.gte.registers[8] = 0x00008000;
    runs.native.gte.registers[33] = 1;  // control register 1
    // There are ten differences in all: the pc, s0 to s7, and control register 1. IR0 is not among
    // them because both values read back alike.
    const DifferentialOutcome outcome = runs.judge();
    EXPECT_EQ(outcome.registersDiffering, 10u);
    ASSERT_TRUE(outcome.first);
    EXPECT_EQ(outcome.first->what, "continuation pc");
    // further holds at most eight entries, so s0 to s7 fill it and control register 1 is only
    // counted.
    ASSERT_EQ(outcome.further.size(), 8u);
    EXPECT_EQ(outcome.further[0].what, "register s0");
    EXPECT_EQ(outcome.further[7].what, "register s7");  // the tenth, control register 1, is counted only
}

TEST(DifferentialContract, MemoryOutsideTheDeadStackIsComparedAndShownInPart) {
    Runs runs;
    for (std::uint32_t i = 0; i < 20; ++i) {
        runs.native.ram[0x1000 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // Inside the window below the entry sp, and one byte at the window's top edge.
    runs.native.ram[0x1FFF00 - 8192] = 1;
    runs.native.ram[0x1FFEFF] = 1;
    // The entry sp's own byte lies outside the window [0x1FDF00, 0x1FFF00), so it is compared.
    runs.native.ram[0x1FFF00] = 1;
    runs.native.scratchpad[5] = 0xEE;
    const DifferentialOutcome outcome = runs.judge();
    // Two window bytes are ignored. The 20 bytes at 0x1000, the byte at 0x1FFF00 and scratchpad
    // byte 5 give 3 ranges and 20 + 1 + 1 = 22 bytes.
    EXPECT_EQ(outcome.deadStackBytesIgnored, 2u);
    EXPECT_EQ(outcome.memoryRangesDiffering, 3u);
    EXPECT_EQ(outcome.memoryBytesDiffering, 22u);
    ASSERT_TRUE(outcome.first);
    EXPECT_EQ(outcome.first->what, "ram [0x00001000,0x00001014)");
    // Ranges print half-open with absolute addresses, and only the first 16 bytes of a longer
    // range are shown in hex.
    EXPECT_EQ(outcome.first->original, "00000000000000000000000000000000... (16 of 20 bytes shown)");
    EXPECT_EQ(outcome.first->native, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF... (16 of 20 bytes shown)");
    ASSERT_EQ(outcome.further.size(), 2u);
    EXPECT_EQ(outcome.further[0].what, "ram [0x001FFF00,0x001FFF01)");
    EXPECT_EQ(outcome.further[1].what, "scratchpad [0x1F800005,0x1F800006)");
    EXPECT_EQ(outcome.further[1].native, "EE");
}

TEST(DifferentialContract, TheDeadStackWindowFollowsTheRegionOfTheEntrySp) {
    Runs runs;
    runs.native.scratchpad[0x3F0] = 1;
    runs.native.ram[0x0FFF] = 1;
    // A scratchpad sp puts the 64-byte window at [0x1F8003C0, 0x1F800400), which covers scratchpad
    // offset 0x3F0; the RAM byte at 0x0FFF is still compared.
    EXPECT_EQ(runs.judge(NativeReturn::Value, {0x1F800400, 64}).deadStackBytesIgnored, 1u);
    EXPECT_EQ(runs.judge(NativeReturn::Value, {0x1F800400, 64}).memoryRangesDiffering, 1u);
    // A KSEG1 sp maps to RAM offset 0x1000, so its 16-byte window [0xFF0, 0x1000) takes in the
    // byte at 0x0FFF.
    EXPECT_EQ(runs.judge(NativeReturn::Value, {0xA0001000, 16}).deadStackBytesIgnored, 1u);
    // With sp at 0, the test expects no changed byte to fall inside the window.
    EXPECT_EQ(runs.judge(NativeReturn::Value, {0x00000000, 8192}).deadStackBytesIgnored, 0u);
}

TEST(DifferentialContract, SideEffectLogsAreComparedInOrder) {
    const SideEffect write{SideEffectKind::device_write, 0x1F801074, 4, 0};
    const SideEffect read{SideEffectKind::device_read, 0x1F801070, 4, 0x10};
    Runs runs;
    runs.originalEffects = {write};
    runs.nativeEffects = {write, read};
    // Logs are compared entry by entry. The logs match at #0, and #1 exists only on the native
    // side, so the detail names both log lengths.
    DifferentialOutcome outcome = runs.judge();
    ASSERT_TRUE(outcome.first);
    EXPECT_EQ(outcome.first->what, "side effect #1 (logs of 1 and 2 effects)");
    EXPECT_EQ(outcome.first->original, "(none: log ended)");
    EXPECT_EQ(outcome.first->native, "device-read 32-bit @0x1F801070 = 0x00000010");
    EXPECT_EQ(outcome.registersDiffering, 0u);

    runs.nativeEffects = {read};
    outcome = runs.judge();
    ASSERT_TRUE(outcome.first);
    // With equal lengths, the first differing entry is reported without the counts.
    EXPECT_EQ(outcome.first->what, "side effect #0");

    runs.nativeEffects = {write};
    outcome = runs.judge();
    EXPECT_EQ(outcome.verdict, DifferentialVerdict::match);
    // A match's detail counts the replayed effects and the ignored dead-stack bytes.
    EXPECT_EQ(outcomeDetail(outcome), "1 side effect(s) replayed, 0 dead-stack byte(s) ignored");
}

}  // namespace
