/*
 * Drives the BIOS emulation directly through BiosMachine::call, which loads a0-a3, dispatches one
 * letter/fn pair and reads v0, then checks the Hle state and guest memory that the call changed.
 * The tests cover the sixteen-slot event table and delivery, which table entries report themselves
 * served, the bios trace line, the four-entry device table written into kernel memory, the work
 * area that is written only once, the critical-section syscall path through cop0, and the pad
 * enable word. Each test builds its own machine, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "psx/hle/Hle.h"
#include "psx/hle/kernel_syscall.h"

namespace {

using hletest::BiosMachine;
using hletest::captureLines;

// Handle of event slot 0; slot i answers kHandle0 + i, so a handle minus this base is the index
// that eventIndex bounds to 0..15.
constexpr unsigned kHandle0 = 0xF1000000;

// Opens through B0:0x08 with class in a0, spec in a1, mode in a2 (0x2000 unless given) and a zero
// fourth argument; v0 carries the handle back, or 0xFFFFFFFF on failure.
unsigned openEvent(BiosMachine& machine, unsigned cls, unsigned spec, unsigned mode = 0x2000) {
    return machine.call('B', 0x08, {cls, spec, mode, 0});
}

TEST(BiosEvents, SeventeenOpensFillTheSixteenSlotsAndAClosedSlotIsReused) {
    BiosMachine machine;
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(openEvent(machine, 0xF0000010 + i, 1), kHandle0 + i);
    }
    // With all sixteen slots taken, a seventeenth open gets 0xFFFFFFFF instead of a handle.
    EXPECT_EQ(openEvent(machine, 0xF0000099, 1), 0xFFFFFFFFu);

    // A close (B0:0x09) answers 1 the first time and 0 for a slot that is already free, so a
    // double close is reported and never frees anything twice.
    EXPECT_EQ(machine.call('B', 0x09, {kHandle0 + 3}), 1u);
    EXPECT_EQ(machine.call('B', 0x09, {kHandle0 + 3}), 0u);
    EXPECT_EQ(machine.hle().eventIndex(kHandle0 + 3), -1);
    // The next open takes the lowest free slot, here 3, so it gets kHandle0 + 3 again and the slot
    // holds the new class.
    EXPECT_EQ(openEvent(machine, 0xF0000042, 2), kHandle0 + 3);
    EXPECT_EQ(machine.hle().events[3].cls, 0xF0000042u);
    // One past the last slot and one below the base both map to -1, so eventIndex checks both ends
    // of the range.
    EXPECT_EQ(machine.hle().eventIndex(kHandle0 + 16), -1);
    EXPECT_EQ(machine.hle().eventIndex(kHandle0 - 1), -1);
}

TEST(BiosEvents, DeliveryMarksOnlyUsedEnabledMatchingSlots) {
    BiosMachine machine;
    const unsigned enabled = openEvent(machine, 0xF4000001, 0x0004);
    const unsigned disabled = openEvent(machine, 0xF4000001, 0x0004);
    // Three slots share one class: two with spec 0x0004 and one with 0x8000. Only the first and
    // third are enabled below through B0:0x0C.
    const unsigned otherSpec = openEvent(machine, 0xF4000001, 0x8000);
    for (const unsigned handle : {enabled, otherSpec}) {
        EXPECT_EQ(machine.call('B', 0x0C, {handle}), 1u);
    }

    // Delivering class 0xF4000001 spec 0x0004 marks only slot 0, because slot 1 is disabled and
    // slot 2 has the other spec, so testing either of those answers 0.
    machine.call('B', 0x07, {0xF4000001, 0x0004});
    EXPECT_EQ(machine.call('B', 0x0B, {disabled}), 0u);
    EXPECT_EQ(machine.call('B', 0x0B, {otherSpec}), 0u);
    EXPECT_EQ(machine.call('B', 0x0B, {enabled}), 1u);
    EXPECT_EQ(machine.call('B', 0x0B, {enabled}), 0u) << "testing clears the fired mark";

    // Wait never blocks: it clears the mark and succeeds, fired or not.
    EXPECT_EQ(machine.call('B', 0x0A, {disabled}), 1u);
    // Slot 1 is the disabled handle, the second one opened.
    EXPECT_EQ(machine.hle().events[1].fired, 0u);
    // An unknown handle is the case in which wait answers 0.
    EXPECT_EQ(machine.call('B', 0x0A, {0x1234}), 0u);

    // Undelivery clears mark-only slots whatever their enabled flag.
    machine.call('B', 0x0D, {enabled});
    // After B0:0x0D on the enabled handle, its mark is set directly, and B0:0x20 with the same
    // class and spec still clears it.
    machine.hle().events[0].fired = 1;
    machine.call('B', 0x20, {0xF4000001, 0x0004});
    EXPECT_EQ(machine.hle().events[0].fired, 0u);
}

TEST(BiosTables, ServeTheirFixedAnswersAndReportTheRestUnserved) {
    struct Case {
        char letter;
        unsigned fn;
        unsigned v0;
    };
    const std::vector<Case> served = {
        {'B', 0x0E, 0xFF000000}, {'B', 0x0F, 1}, {'B', 0x4B, 1}, {'B', 0x10, 0x77}, {'B', 0x15, 0},
        {'B', 0x5B, 0},          {'C', 0x00, 0}, {'C', 0x1C, 0}, {'A', 0x44, 0},    {'A', 0x72, 0},
    };
    // Each case gets a fresh machine with v0 preset to 0xABCD and 0x77 in a0, so a call that left
    // v0 alone fails the check. B0:0x10 answering 0x77 is the a0 value passed in.
    for (const Case& c : served) {
        BiosMachine machine;
        machine.core().gpr(hletest::kV0) = 0xABCD;
        EXPECT_EQ(machine.call(c.letter, c.fn, {0x77}), c.v0) << c.letter << std::hex << c.fn;
        EXPECT_TRUE(machine.served());
    }
    // These pairs are outside the served set, including a letter other than A, B or C, and
    // dispatchBios returns false for each.
    for (const auto& [letter, fn] : std::vector<std::pair<char, unsigned>>{{'C', 0x04}, {'C', 0x1D}, {'D', 0x00}}) {
        BiosMachine machine;
        machine.call(letter, fn);
        EXPECT_FALSE(machine.served()) << letter << std::hex << fn;
    }
}

TEST(BiosTables, OnlyTheLibcLeavesKeepHostState) {
    // A0:0x1B answers false while B0:0x1B answers true, so the answer depends on the letter as
    // well as the number.
    EXPECT_FALSE(Hle::biosCallKeepsHostState('A', 0x1B));
    EXPECT_FALSE(Hle::biosCallKeepsHostState('A', 0x2F));
    EXPECT_TRUE(Hle::biosCallKeepsHostState('A', 0x33));
    EXPECT_TRUE(Hle::biosCallKeepsHostState('A', 0x12));
    EXPECT_TRUE(Hle::biosCallKeepsHostState('B', 0x1B));
}

TEST(BiosTables, EveryCallIsTracedOnTheBiosChannel) {
    BiosMachine machine;
    // ra is preset because the trace line ends with the caller address read from it. All four
    // argument registers are printed as eight hex digits.
    machine.core().gpr(hletest::kRa) = 0x80012344;
    const auto lines = captureLines("bios", [&] { machine.call('C', 0x00, {1, 2, 3, 4}); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[bios] C0:0x00(0x00000001, 0x00000002, 0x00000003, 0x00000004) from 0x80012344");
}

TEST(BiosDevices, InstallsFourNamedDevicesAndRefusesAFifth) {
    BiosMachine machine;
    Core& core = machine.core();
    const auto lines = captureLines("", [&] {
        // Six adds give four entries and five log lines. The duplicate 'bu' adds neither an entry
        // nor a line, the long name is cut short, and 'five' meets a full table and draws the
        // warning.
        machine.hle().deviceAdd("bu");
        machine.hle().deviceAdd("bu");
        machine.hle().deviceAdd("cdrom");
        machine.hle().deviceAdd("a-name-longer-than-fifteen");
        machine.hle().deviceAdd("tty");
        machine.hle().deviceAdd("five");
    });
    EXPECT_EQ(machine.hle().deviceCount, 4);
    // Kernel word 0x150 points at the table and 0x154 holds its size: 320 bytes is four 80-byte
    // entries.
    EXPECT_EQ(core.mem_r32(0x150), 0x8000F900u);
    EXPECT_EQ(core.mem_r32(0x154), 320u);
    // Entry 1 (cdrom) starts 80 bytes in, at 0x8000F950, which is what deviceFind returns. Its
    // first word points at its name. Names sit 16 bytes apart, which is why a longer name keeps
    // fifteen characters plus its terminator.
    EXPECT_EQ(core.mem_r32(0x8000F900 + 80), 0x8000FA50u);
    EXPECT_EQ(machine.string(0x8000FA50), "cdrom");
    EXPECT_EQ(machine.string(0x8000FA60), "a-name-longer-t");
    EXPECT_EQ(machine.hle().deviceFind("cdrom"), 0x8000F950u);
    // deviceFind matches whole names, so the prefix 'cd' answers 0.
    EXPECT_EQ(machine.hle().deviceFind("cd"), 0u);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "[hle] BIOS device 'bu' installed: DCB 0x8000F900 (table 0x8000F900, 1 device(s), 80 bytes at kernel "
              "0x150/0x154)");
    EXPECT_EQ(lines[4],
              "[hle:warn] device table full (4 entries) — 'five' NOT installed. Guest code resolving that prefix "
              "will find no device and its open/firstfile will fail.");

    // Words at offsets 0x34 and 0x38 of the 'bu' entry are set nonzero so that deviceUnhook
    // visibly clears both of them.
    core.mem_w32(0x8000F900 + 0x34, 0x1111, hletest::kMapped);
    core.mem_w32(0x8000F900 + 0x38, 0x2222, hletest::kMapped);
    machine.hle().deviceUnhook(machine.hle().deviceFind("bu"));
    EXPECT_EQ(core.mem_r32(0x8000F934), 0u);
    EXPECT_EQ(core.mem_r32(0x8000F938), 0u);
}

TEST(BiosWorkArea, IsWrittenOnceAndTheTableCallsAnswerItsAddresses) {
    BiosMachine machine;
    Core& core = machine.core();
    // The first table call, here B0:0x56, writes the work area, including word 0x8000F16C and the
    // words at 0x8000F800. The overwrite at 0x8000F800 then shows that B0:0x57 does not write it
    // again.
    EXPECT_EQ(machine.call('B', 0x56), 0x8000F800u);
    EXPECT_EQ(core.mem_r32(0x8000F16C), 0x8000E000u);
    EXPECT_EQ(core.mem_r32(0x8000F800), 0x03E00008u);
    EXPECT_EQ(core.mem_r32(0x8000F818), 0x00000C80u);
    core.mem_w32(0x8000F800, 0x1234, hletest::kMapped);
    EXPECT_EQ(machine.call('B', 0x57), 0x8000F000u);
    EXPECT_EQ(core.mem_r32(0x8000F800), 0x1234u) << "a second call writes nothing";
}

TEST(BiosSyscall, EntersAndLeavesCriticalSectionsThroughTheExceptionFrame) {
    BiosMachine machine;
    Core& core = machine.core();
    core.cop0[12] = 0x40000401;  // interrupts enabled, kernel mode
    core.cop0[13] = 0x0000FF7C;
    // handleSyscall reads the selector from a0, the way the guest's SYSCALL passes it. 0x80012000
    // is the return address, and it ends up in cop0[14].
    const auto syscall = [&](unsigned selector) {
        core.gpr(hletest::kA0) = selector;
        return psx::cpu::handleSyscall(core, 0x80012000);
    };

    // Selector 1 enters a critical section. v0 is 1 while interrupts were still enabled and 0 on
    // the repeat, when they were already off.
    EXPECT_EQ(syscall(1), psx::cpu::SyscallOutcome::served);
    EXPECT_EQ(core.gpr(hletest::kV0), 1u);
    EXPECT_EQ(syscall(1), psx::cpu::SyscallOutcome::served);
    EXPECT_EQ(core.gpr(hletest::kV0), 0u);
    EXPECT_EQ(machine.hle().interruptsEnabled, 0u);
    EXPECT_EQ(core.cop0[12], 0x40000400u) << "the current interrupt enable is off after the return";
    EXPECT_EQ(core.cop0[13], 0x0000FF20u);
    EXPECT_EQ(core.cop0[14], 0x80012000u);

    // Selector 2 leaves the section, setting interruptsEnabled again and restoring status
    // 0x40000401. Selector 0 answers 0 in v0, and selector 3 is reported as unsupported.
    EXPECT_EQ(syscall(2), psx::cpu::SyscallOutcome::served);
    EXPECT_EQ(machine.hle().interruptsEnabled, 1u);
    EXPECT_EQ(core.cop0[12], 0x40000401u);
    EXPECT_EQ(syscall(0), psx::cpu::SyscallOutcome::served);
    EXPECT_EQ(core.gpr(hletest::kV0), 0u);
    EXPECT_EQ(syscall(3), psx::cpu::SyscallOutcome::unsupported_selector);

    // A bare Core on the null runtime, with no BiosMachine behind it, gives the no_game outcome.
    Core bare(hletest::nullRuntime());
    EXPECT_EQ(psx::cpu::handleSyscall(bare, 0), psx::cpu::SyscallOutcome::no_game);
}

TEST(BiosPadWorkArea, DecidesWhetherThePadServiceDelivers) {
    BiosMachine machine;
    Hle& hle = machine.hle();
    EXPECT_TRUE(hle.biosPadShouldService());
    // B0:0x12 writes 1 to kPadEnableWord and stops the pad service from delivering. B0:0x13 turns
    // it back on, and B0:0x14 below stops it again.
    machine.call('B', 0x12);
    EXPECT_EQ(machine.core().mem_r32(Hle::kPadEnableWord), 1u);
    EXPECT_FALSE(hle.biosPadShouldService());
    machine.call('B', 0x13);
    EXPECT_TRUE(hle.biosPadShouldService());

    EXPECT_FALSE(hle.padWorkAreaAction(0x8000E894)) << "no action before the work area is written";
    machine.call('B', 0x57);
    // Entry addresses match in any segment: 0xA000E884 and 0x0000E884 both name E884, while
    // 0x8000E888 is not an entry.
    EXPECT_TRUE(Hle::isPadWorkAreaEntry(0xA000E884));
    EXPECT_FALSE(Hle::isPadWorkAreaEntry(0x8000E888));
    // The action at 0x8000E894 turns servicing off and the one at 0x0000E884 turns it back on.
    // Each takes effect only through applyPadWorkAreaAction.
    const auto stop = hle.padWorkAreaAction(0x8000E894);
    ASSERT_TRUE(stop);
    hle.applyPadWorkAreaAction(*stop);
    EXPECT_FALSE(hle.biosPadShouldService());
    hle.applyPadWorkAreaAction(*hle.padWorkAreaAction(0x0000E884));
    EXPECT_TRUE(hle.biosPadShouldService());
    machine.call('B', 0x14);
    EXPECT_FALSE(hle.biosPadShouldService());
}

}  // namespace
