// The redraw sandbox over the guest routines of guest/replay_section.c:
// everything written is undone unless kept, device access stops the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ReplayFixture.h"
#include "psx/present/owners/OwnerFinding.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "support/log_capture.h"

namespace {

using psx::present::GuestRedraw;

// These two scratch words are seeded in the fixture, so each test can check that they come back to
// these values.
constexpr std::uint32_t kWord = 0x80140000;
constexpr std::uint32_t kOther = 0x80140010;

struct GuestRedrawTest : ::testing::Test {
    GuestRedrawTest() {
        core.mem_w32(kWord, 0x11111111, psx::cpu::ExecutableWriteSource::debugger);
        core.mem_w32(kOther, 0x22222222, psx::cpu::ExecutableWriteSource::debugger);
    }

    replaytest::SectionMachine machine;
    Core& core = machine.core();
};

// Undoing restores the value from before the sandbox opened, not the first overwrite. The
// half-word written at kOther + 2 is rolled back along with the full word.
TEST_F(GuestRedrawTest, WritesAreUndoneEvenAWordWrittenTwice) {
    {
        GuestRedraw redraw(core);
        redraw.writeWord(kWord, 0xAAAAAAAA);
        redraw.writeWord(kWord, 0xBBBBBBBB);
        redraw.writeHalf(kOther + 2, 0xCCCC);
        EXPECT_EQ(core.mem_r32(kWord), 0xBBBBBBBBu);
    }
    EXPECT_EQ(core.mem_r32(kWord), 0x11111111u);
    EXPECT_EQ(core.mem_r32(kOther), 0x22222222u);
}

TEST_F(GuestRedrawTest, AGuestRoutinesWritesAndRegistersAreUndone) {
    machine.setActors({{1, 2, replaytest::ActorKind::triangle, 0}});
    // This first call runs outside any sandbox and builds a triangle node. The sprite actor set
    // next is what the sandboxed run writes over it.
    const std::uint32_t nodes = machine.call(machine.buildChain, {machine.actors, 1});
    machine.setActors({{5, 6, replaytest::ActorKind::sprite, 0}});
    const std::uint32_t before = core.mem_r32(nodes + 4);
    const std::uint32_t a0 = core.gpr(4);
    {
        GuestRedraw redraw(core);
        const std::uint32_t args[] = {machine.actors, 1};
        ASSERT_TRUE(redraw.run(machine.buildChain, args));
        // buildChain returns the node array's address whenever the chain is not empty.
        EXPECT_EQ(core.gpr(2), nodes);
        EXPECT_EQ(core.mem_r32(nodes + 4), 0x64808080u);
    }
    // The node's second word goes back from the sprite's 0x64808080 to the triangle's colour word,
    // and argument register a0 is restored too.
    EXPECT_EQ(core.mem_r32(nodes + 4), before);
    EXPECT_EQ(core.gpr(4), a0);
}

// A keep lets a span survive its own sandbox. keepNothing drops earlier keeps. An outer sandbox
// still restores what it saw when it opened, which here is 0xAAAAAAAA.
TEST_F(GuestRedrawTest, KeptSpansSurviveUnlessKeepNothingFollowsOrAnOuterSandboxCloses) {
    {
        GuestRedraw redraw(core);
        redraw.keep(kWord, 4);
        redraw.writeWord(kWord, 0xAAAAAAAA);
        redraw.writeWord(kOther, 0xBBBBBBBB);
    }
    EXPECT_EQ(core.mem_r32(kWord), 0xAAAAAAAAu);
    EXPECT_EQ(core.mem_r32(kOther), 0x22222222u);

    {
        GuestRedraw redraw(core);
        redraw.keep(kWord, 4);
        redraw.keepNothing();
        redraw.writeWord(kWord, 0xCCCCCCCC);
    }
    EXPECT_EQ(core.mem_r32(kWord), 0xAAAAAAAAu);

    {
        GuestRedraw outer(core);
        {
            GuestRedraw inner(core);
            inner.keep(kWord, 4);
            inner.writeWord(kWord, 0xDDDDDDDD);
        }
        EXPECT_EQ(core.mem_r32(kWord), 0xDDDDDDDDu);
    }
    EXPECT_EQ(core.mem_r32(kWord), 0xAAAAAAAAu);
}

// Stack pointer and return address are preset so that they can be checked afterwards. The run
// stops at kReturn, and both registers come back as they were.
TEST_F(GuestRedrawTest, DispatchToWithoutSkipsRunsToTheStopAndRestoresStackAndReturnRegisters) {
    machine.setActors({{1, 2, replaytest::ActorKind::triangle, 0}});
    GuestRedraw redraw(core);
    core.gpr(Core::kRegSp) = replaytest::kStack - 0x100;
    core.gpr(Core::kRegRa) = replaytest::kReturn;
    const std::uint32_t args[] = {machine.actors, 1};
    ASSERT_TRUE(redraw.dispatchTo(machine.buildChain, replaytest::kReturn, args, {}));
    // 0xFFFFFF is the guest's end-of-list link, and the guest returns it only for an empty chain.
    EXPECT_NE(core.gpr(2), 0xFFFFFFu);
    EXPECT_EQ(core.gpr(Core::kRegSp), replaytest::kStack - 0x100);
    EXPECT_EQ(core.gpr(Core::kRegRa), replaytest::kReturn);
}

// writeGp0 stores to the GPU's GP0 port. The redraw stops there, reports false, describes the
// stop, logs a warning and journals one refused-replay row for that entry.
TEST_F(GuestRedrawTest, AGpuPortWriteStopsTheRunAndIsJournalledAsARefusedReplay) {
    const std::string reached =
        fmt::format("the redraw of 0x{:08X} reached device-write 32-bit @0x1F801810 = 0xE1000000", machine.writeGp0);
    testsupport::LogCapture log;
    {
        GuestRedraw redraw(core);
        EXPECT_FALSE(redraw.run(machine.writeGp0));
        EXPECT_NE(redraw.stopped().find(reached), std::string::npos) << redraw.stopped();
    }
    EXPECT_TRUE(log.contains("[redraw:warn] " + reached)) << ::testing::PrintToString(log.lines());
    const auto& rows = machine.game->ownerJournal.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].finding.reason, psx::present::OwnerReason::ReplayRefused);
    EXPECT_EQ(rows[0].finding.entry, machine.writeGp0);
}

// applied takes host-service callees. Passing the address of a guest routine aborts.
TEST_F(GuestRedrawTest, AppliedGuestCodeIsAContractBreach) {
    EXPECT_DEATH(
        {
            GuestRedraw redraw(core);
            const std::uint32_t callees[] = {machine.buildChain};
            redraw.applied(callees);
        },
        fmt::format("applied callee 0x{:08X} is guest code, not a host service", machine.buildChain));
}

}  // namespace
