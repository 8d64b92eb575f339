/*
 * Loads guest fixtures as top-level executables and runs each through the executor until its
 * BREAK, then checks what the BIOS emulation did with printf, the interrupt chain and custom exit,
 * owed DMA callbacks, event handlers and LoadExec. The interrupt and event tests boot a fixture
 * that only registers its handlers and returns its record address in v0. They then drive irqPoll
 * or deliverEvent from the host and read the record back from guest memory. Scenarios that must
 * abort run in child processes, whose signal and stderr are checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "psx/cpu/psx_exe.h"
#include "support/child_process.h"
#include "support/guest_program.h"

// Guest programs built here boot on the machine and reach the BIOS through
// the executor and the native dispatcher.
namespace {

using hletest::BiosMachine;
using hletest::captureLines;
using psx::cpu::ExecutionExitReason;
using psx::cpu::ExecutionResult;
using testsupport::guestExecutable;

// Every boot in this file shares this budget, with ten million in both fields.
constexpr psx::cpu::ExecutionBudget kBudget{10'000'000, 10'000'000};

// Loads a fixture as the top-level program and runs it until it stops (the
// fixtures end with BREAK).
ExecutionResult boot(Core& core, const std::string& name) {
    // A failed load is only reported through EXPECT_TRUE; the dispatch still starts from whatever
    // pc the core holds.
    const psx::cpu::PsxExeLoad load = psx::cpu::loadTopLevelPsxExe(core, guestExecutable(name), name);
    EXPECT_TRUE(load.ok) << load.error;
    return psx::cpu::dispatchGuestUntilExit(core, core.pc(), kBudget);
}

// The captured lines of the given channels ("[guest]", "[hle]"), without the executor's own.
std::vector<std::string> linesOf(const std::vector<std::string>& lines, std::vector<std::string> prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // A line is kept once for each prefix it matches, so overlapping prefixes would duplicate
        // it. The prefixes passed in this file never overlap.
        for (const std::string& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
            }
        }
    }
    return kept;
}

bool endedAtBreak(const ExecutionResult& result) {
    // BREAK reaches the host as a host_service exit whose detail is "break". Any other exit counts
    // as a failure.
    return result.reason == ExecutionExitReason::host_service && result.detail == "break";
}

TEST(GuestBios, PrintfFromAGuestProgramBecomesItsGuestLine) {
    BiosMachine machine;
    ExecutionResult result;
    const auto lines = captureLines("guest", [&] { result = boot(machine.core(), "hle_printf"); });
    EXPECT_TRUE(endedAtBreak(result)) << result.detail;
    // The first line shows width padding ('   42'), zero padding from precision ('007'), '%%',
    // '%c' and the fifth argument taken from the stack. In the second line %n and %*d come out as
    // literal text, while %lld prints the single argument 3.
    EXPECT_EQ(linesOf(lines, {"[guest] "}),
              (std::vector<std::string>{"[guest] w=[   42] p=[007] % c=Q s=str fifth=5", "[guest] %n|%*d|3"}));
}

// The hle_irq fixture's record (see guest/hle_irq.c).
struct IrqResults {
    // Offsets follow the fixture's struct: count at 0, order[15] at 4 to 63, handler_argument at
    // 64, exits at 68, returning_exit at 72. buffer is the address 76 itself, not a word loaded
    // from memory.
    unsigned count;
    std::vector<unsigned> order;
    unsigned handlerArgument;
    unsigned exits;
    unsigned returningExit;
    unsigned buffer;
};

IrqResults irqResults(Core& core, unsigned address) {
    IrqResults results{core.mem_r32(address),      {},          core.mem_r32(address + 64), core.mem_r32(address + 68),
                       core.mem_r32(address + 72), address + 76};
    // Reads one word per recorded call, up to count and at most 15.
    for (unsigned i = 0; i < results.count && i < 15; ++i) {
        results.order.push_back(core.mem_r32(address + 4 + 4 * i));
    }
    return results;
}

// Boots hle_irq, which registers its chain and custom exit, and raises a
// VBlank interrupt for the guest; returns the address of its record.
unsigned bootIrqFixture(BiosMachine& machine) {
    Core& core = machine.core();
    // Boot output is captured and dropped. The fixture leaves its record address in v0, which is
    // read back below.
    captureLines("", [&] { EXPECT_TRUE(endedAtBreak(boot(core, "hle_irq"))); });
    // Only VBlank is unmasked, so the pending mask that irqPoll sees is 0x001.
    machine.game().core.iMask = 1u << kIrqVBlank;
    core.raiseInterrupt(kIrqVBlank);
    return core.gpr(hletest::kV0);
}

TEST(GuestBios, TheInterruptChainRunsPriorityZeroFirstThenRegistrationOrder) {
    BiosMachine machine;
    Core& core = machine.core();
    const unsigned record = bootIrqFixture(machine);
    // A snapshot taken so the test can check that the chain, the handler and the custom exit leave
    // the interrupted registers unchanged.
    const auto before = core.registers;
    machine.hle().irqPoll(&core);

    const IrqResults results = irqResults(core, record);
    // The priority-0 verifier (0xC) runs before both priority-1 verifiers, which run in
    // registration order. The second of those returns 0x5B, so its handler runs (0x1B) and
    // receives that value.
    EXPECT_EQ(results.order, (std::vector<unsigned>{0xC, 0xA, 0xB, 0x1B}));
    EXPECT_EQ(results.handlerArgument, 0x5Bu) << "the handler gets its verifier's result";
    EXPECT_EQ(results.exits, 1u) << "the custom exit ran and ended through ReturnFromException";
    EXPECT_EQ(core.registers, before);
    EXPECT_EQ(machine.hle().inInterrupt, 0u);
    EXPECT_EQ(machine.hle().customExitActive, 0u);
}

TEST(GuestBios, OwedDmaCallbacksRunFirstButWaitWhileAGuestCallbackRuns) {
    BiosMachine machine;
    Core& core = machine.core();
    const unsigned record = bootIrqFixture(machine);
    // The verifier of the fixture's first priority-1 element stands in for a DMA callback.
    const unsigned callback = core.mem_r32(machine.hle().chainElements[1] + 8);
    machine.game().dmaCallbacks.exchange(2, callback);
    // The owed mask and dicr each get one bit for channel 2, and both must be zero once the
    // callback has run.
    core.dma.owed = 1u << 2;
    core.dma.dicr = 1u << 26;
    // With inInterrupt set, the owed callback is held back: owed stays set, the trace says
    // DEFERRED, and no guest code runs.
    machine.hle().inInterrupt = 1;
    const auto deferred = captureLines("dmairq", [&] { machine.hle().irqPoll(&core); });
    EXPECT_EQ(deferred,
              (std::vector<std::string>{fmt::format(
                  "[dmairq] owed ch2 -> callback {:08X} (direct registry)  DEFERRED: a guest callback is running",
                  callback)}));
    EXPECT_EQ(core.dma.owed, 1u << 2);
    EXPECT_TRUE(irqResults(core, record).order.empty());

    machine.hle().inInterrupt = 0;
    machine.hle().irqPoll(&core);
    EXPECT_EQ(core.dma.owed, 0u);
    EXPECT_EQ(core.dma.dicr, 0u);
    // The owed callback (0xA) runs first, followed by the usual chain: 0xC, 0xA, 0xB, 0x1B.
    EXPECT_EQ(irqResults(core, record).order, (std::vector<unsigned>{0xA, 0xC, 0xA, 0xB, 0x1B}));
}

TEST(GuestBios, AnElementThatClaimsNothingIsReportedOncePerPendingMask) {
    BiosMachine machine;
    Core& core = machine.core();
    const unsigned record = bootIrqFixture(machine);
    // Removing element 2, the verifier that returns 0x5B, leaves two verifiers that both return 0,
    // so nothing claims the VBlank.
    machine.hle().irqDeq(machine.hle().chainElements[2]);  // the only verifier that claims
    const auto lines = captureLines("", [&] {
        machine.hle().irqPoll(&core);
        machine.hle().irqPoll(&core);
    });
    // Each poll runs both verifiers and the custom exit, so exits reaches 2, but the unclaimed
    // mask 0x001 is logged only once.
    EXPECT_EQ(irqResults(core, record).order, (std::vector<unsigned>{0xC, 0xA, 0xC, 0xA}));
    EXPECT_EQ(linesOf(lines, {"[irq] "}),
              (std::vector<std::string>{"[irq] pending I_STAT&I_MASK=0x001; no SysEnq element claimed it (2 in chain), "
                                        "custom exception exit installed"}));
    EXPECT_EQ(irqResults(core, record).exits, 2u);
}

TEST(GuestBios, EventHandlersRunOnDeliveryAndANestedDeliveryIsDropped) {
    BiosMachine machine;
    Core& core = machine.core();
    captureLines("", [&] { EXPECT_TRUE(endedAtBreak(boot(core, "hle_events"))); });
    const unsigned record = core.gpr(hletest::kV0);
    const auto before = core.registers;
    // The fixture opened two enabled slots of class 0xF0000011. The host delivery runs the first
    // handler, and its nested delivery of the same class is dropped with one warning per matching
    // slot before the second handler runs.
    const auto lines = linesOf(captureLines("", [&] { machine.hle().deliverEvent(0xF0000011, 0x0004); }), {"[ev"});

    // Word 0 counts the calls and words 1 and 2 hold 0xA then 0xB, so the dropped nested delivery
    // ran no handler.
    EXPECT_EQ(core.mem_r32(record), 2u);
    EXPECT_EQ(core.mem_r32(record + 4), 0xAu);
    EXPECT_EQ(core.mem_r32(record + 8), 0xBu) << "the outer delivery went on with the next slot";
    ASSERT_EQ(lines.size(), 2u) << "both slots matched the nested delivery";
    EXPECT_EQ(
        lines[0].rfind("[ev:warn] nested delivery of class=0xF0000011 spec=0x00000004 dropped (handler 0x8001", 0), 0u);
    EXPECT_NE(lines[0].find("): the BIOS runs these with interrupts masked, so re-entry is not faithful"),
              std::string::npos);
    // Both slots end up marked fired, and delivering is back to 0 once the outer delivery is done.
    EXPECT_EQ(machine.hle().events[0].fired, 1u);
    EXPECT_EQ(machine.hle().events[1].fired, 1u);
    EXPECT_EQ(machine.hle().delivering, 0u);
    EXPECT_EQ(core.registers, before);
}

KEPLIN_SCENARIO(custom_exit_returning_normally) {
    BiosMachine machine;
    Core& core = machine.core();
    const unsigned record = bootIrqFixture(machine);
    const IrqResults results = irqResults(core, record);
    // Word 0 of the jmp_buffer is ra, the routine the custom exit runs. It is replaced with
    // exit_returning, which returns normally and does not go through ReturnFromException.
    core.mem_w32(results.buffer, results.returningExit, hletest::kMapped);
    machine.hle().irqPoll(&core);
    return 0;
}

KEPLIN_SCENARIO(return_from_exception_outside_the_exit) {
    BiosMachine machine;
    // B0:0x17 while no custom exit is active.
    machine.call('B', 0x17);
    return 0;
}

KEPLIN_SCENARIO(longjmp) {
    BiosMachine machine;
    // A0:0x14 with buffer 0x80070000 and value 5.
    machine.call('A', 0x14, {0x80070000, 5});
    return 0;
}

TEST(GuestBios, BrokenExceptionContractsStopTheProcess) {
    const testsupport::ChildOptions options{.env = {{"ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "1000000000"}}};
    const struct {
        const char* scenario;
        const char* text;
    } cases[] = {
        {"custom_exit_returning_normally", "[irq:error] custom exception exit violated B0:0x17 contract (result=2)"},
        {"return_from_exception_outside_the_exit",
         "[irq:error] B0:0x17 ReturnFromException called without an active custom exit"},
        {"longjmp",
         "[hle:error] A0:0x14 longjmp(buf=0x80070000, val=5) — orvanta has no guest unwind mechanism. Faking a "
         "return here would resume the wrong continuation with the failed operation's state live. Refusing."},
    };
    // Each scenario runs in its own process because it must abort. The test expects SIGABRT and
    // exactly one stderr line containing the error text.
    for (const auto& c : cases) {
        const testsupport::ChildResult child = testsupport::run_scenario(c.scenario, options);
        EXPECT_EQ(child.signal, SIGABRT) << c.scenario << "\n" << child.err;
        EXPECT_EQ(testsupport::lines_with(child.err, c.text).size(), 1u) << c.scenario << "\n" << child.err;
    }
}

TEST(GuestBios, LoadExecStartsTheSecondExecutableFromTheDisc) {
    BiosMachine machine;
    std::vector<std::string> asked;
    // The reader records each path it is asked for and hands back the second fixture's bytes as a
    // success. The path it receives no longer has the 'cdrom:' prefix.
    machine.hle().loadExecReader = [&](const char* path, std::vector<std::uint8_t>& bytes, std::string&) {
        asked.emplace_back(path);
        bytes = guestExecutable("hle_load_exec_second");
        return true;
    };
    ExecutionResult result;
    const auto lines = linesOf(captureLines("guest", [&] { result = boot(machine.core(), "hle_load_exec_first"); }),
                               {"[guest] ", "[hle] "});
    EXPECT_TRUE(endedAtBreak(result)) << result.detail;
    // v0 holds the second program's marker, and only three lines arrive with no 'LoadExec
    // returned', so control never came back into the first program.
    EXPECT_EQ(machine.core().gpr(hletest::kV0), 0x5ECu) << "the second program's main returned";
    EXPECT_EQ(asked, (std::vector<std::string>{"\\SECOND.EXE;1"}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[guest] first running");
    // The load address 0x80010000 is checked exactly, the entry point only by its 0x8001 prefix.
    EXPECT_EQ(lines[1].rfind("[hle] LoadExec 'cdrom:\\SECOND.EXE;1': loaded at 0x80010000, entry 0x8001", 0), 0u);
    EXPECT_EQ(lines[2], "[guest] second running");
}

}  // namespace
