/*
 * Loads the replay_section guest executable into a new Game and runs it until it stops for a host
 * service. The value it returns is the address of a report from which the fixture reads its
 * routine entries and actor array. setActors then fills that array, and call runs one routine with
 * arguments until it returns. The constructor leaves sp and ra set so the first call has a stack
 * and a return address.
 */
#include "ReplayFixture.h"

#include <gtest/gtest.h>

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "psx/cpu/psx_exe.h"
#include "support/guest_program.h"
#include "support/null_runtime.h"

namespace replaytest {

SectionMachine::SectionMachine() : SectionMachine(testsupport::nullRuntime()) {}

// The report is five consecutive 32-bit words: buildChain, writeGp0, buildLoop, actors, maxActors.
SectionMachine::SectionMachine(psx::game::GameRuntime& runtime) : game(std::make_unique<Game>(runtime)) {
    Core& machine = core();
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadTopLevelPsxExe(machine, testsupport::guestExecutable("replay_section"), "replay_section");
    EXPECT_TRUE(load.ok) << load.error;
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestUntilExit(machine, machine.pc(), psx::cpu::ExecutionBudget{1'000'000, 1'000});
    // Setup counts as done only when the guest stops for a host service rather than for any other
    // reason.
    EXPECT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;
    const std::uint32_t report = psx::cpu::guestReturnValue(machine);
    buildChain = machine.mem_r32(report);
    writeGp0 = machine.mem_r32(report + 4);
    buildLoop = machine.mem_r32(report + 8);
    actors = machine.mem_r32(report + 12);
    maxActors = machine.mem_r32(report + 16);
    machine.gpr(Core::kRegSp) = kStack;
    machine.gpr(Core::kRegRa) = kReturn;
}

// Each actor takes 16 bytes: x, y, kind and clut as four words. Actor 2, for example, starts at
// actors + 32. Negative x and y are stored as their two's-complement bits.
void SectionMachine::setActors(const std::vector<Actor>& list) {
    // actorCount records how many entries were written, for routines that take a count.
    actorCount = static_cast<std::uint32_t>(list.size());
    for (std::uint32_t i = 0; i < actorCount; ++i) {
        const std::uint32_t at = actors + 16 * i;
        const Actor& actor = list[i];
        const std::uint32_t words[] = {static_cast<std::uint32_t>(actor.x), static_cast<std::uint32_t>(actor.y),
                                       static_cast<std::uint32_t>(actor.kind), actor.clut};
        for (std::uint32_t w = 0; w < 4; ++w) {
            core().mem_w32(at + 4 * w, words[w], psx::cpu::ExecutableWriteSource::debugger);
        }
    }
}

std::uint32_t SectionMachine::call(std::uint32_t entry, std::vector<std::uint32_t> args) {
    Core& machine = core();
    // ra is set again on each call because the routine run last may have changed it, and the call
    // must return to kReturn.
    machine.gpr(Core::kRegRa) = kReturn;
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestWithArguments(machine, entry, args, psx::cpu::ExecutionBudget{10'000'000, 10'000});
    // A call that runs out of budget or stops for another reason fails the test, but its return
    // value is still read.
    EXPECT_TRUE(result.returned()) << result.detail;
    return psx::cpu::guestReturnValue(machine);
}

}  // namespace replaytest
