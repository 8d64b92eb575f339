/*
 * Tests for the guest-call helpers. They cover how call arguments are placed in a0 to a3 and on
 * the stack, running a scripted routine to its return, and stepping a FieldCall across display
 * fields. They also cover restoring every register through GuestRegisters and guestPath's bounded
 * string read. Each test builds a StubMachine whose script decides what kRoutine does when it is
 * entered.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "game/execution/FieldCall.h"
#include "game/execution/GuestRegisters.h"
#include "game/execution/guest_calls.h"
#include "psx/hle/gpr.h"
#include "vlm/stub_machine.h"

namespace {

using namespace psx::hle::gpr;
using vlm::FieldCall;
using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kRoutine = 0x8003FCE8;  // a stub routine with no body of its own
constexpr std::uint32_t kReturnAddress = 0x8007AABC;

// With no arguments given, the span is empty and no argument registers are written.
vlm::GuestCall callOf(std::span<const std::uint32_t> arguments = {}) {
    return {.site = {kRoutine, kReturnAddress}, .arguments = arguments, .owner = "test"};
}

TEST(GuestCalls, ArgumentsGoToA0OnwardsAndTheFifthToTheStack) {
    StubMachine m;
    Core& core = m.core();
    core.gpr(kSp) = 0x801FFF00;
    const std::array<std::uint32_t, 4> four{1, 2, 3, 4};
    // The fifth argument goes 16 bytes above the stack pointer: 0x801FFF00 + 0x10 = 0x801FFF10.
    vlm::publishCallArguments(core, {.site = {kRoutine, kReturnAddress}, .arguments = four, .stackArgument = 5});
    EXPECT_EQ(core.gpr(kA0), 1u);
    EXPECT_EQ(core.gpr(kA3), 4u);
    EXPECT_EQ(core.mem_r32(0x801FFF10), 5u);

    const std::array<std::uint32_t, 2> two{7, 8};
    // A two-argument call writes only a0 and a1, so a2, a3 and the stack word keep the values from
    // the first call.
    vlm::publishCallArguments(core, callOf(two));
    EXPECT_EQ(core.gpr(kA0), 7u);
    EXPECT_EQ(core.gpr(kA1), 8u);
    EXPECT_EQ(core.gpr(kA2), 3u) << "registers beyond the arguments keep their values";
    EXPECT_EQ(core.gpr(kA3), 4u);
    EXPECT_EQ(core.mem_r32(0x801FFF10), 5u);
}

TEST(GuestCalls, ARoutineRunsToItsReturnWithItsResult) {
    StubMachine m;
    Core& core = m.core();
    m.script().add(vlmtest::answering(kRoutine, 0x1234));
    const std::array<std::uint32_t, 2> arguments{6, 9};
    std::uint32_t value = 0;
    const auto lines =
        testsupport::captureLines("guest", [&] { value = vlm::callGuestToReturn(core, callOf(arguments)); });
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(vlmtest::callsOf(lines, kRoutine).size(), 1u);
    // The bounded variant returns the same result for the same scripted answer.
    EXPECT_EQ(vlm::callFiniteGuestToReturn(core, callOf(arguments), 64), 0x1234u);
}

TEST(GuestCalls, AFieldCallStopsAtEachFieldTheRoutineWaitsFor) {
    StubMachine m;
    m.script().add(vlmtest::waiting(kRoutine, 1));
    m.script().add(vlmtest::answering(kRoutine, 5));
    // Needed so the scripted wait stops the call at a field rather than completing in one advance.
    m.session().fieldCallActive = true;
    FieldCall call;
    call.begin(m.core(), callOf());
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::atField);
    EXPECT_TRUE(call.pending());
    EXPECT_EQ(call.fieldsWaited(), 1u);

    testsupport::LogCapture log;
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::returned);
    EXPECT_FALSE(call.pending());
    EXPECT_EQ(call.result(), 5u);
    // One field in 2 turns: the first advance stopped at the field and the second returned.
    EXPECT_TRUE(log.contains("guest call test returned after 1 display field(s) in 2 turn(s)"));
}

TEST(GuestCalls, ARoutineBusyForSeveralFieldsReturnsInOneAdvance) {
    StubMachine m;
    // About three display fields of guest cycles, without a wait.
    m.script().add(vlmtest::Step{.routine = kRoutine, .spin = 600'000});
    FieldCall call;
    call.begin(m.core(), callOf());
    EXPECT_EQ(call.advance(m.core()), FieldCall::Step::returned);
    // Spinning through cycles without waiting counts no fields, even though it spans several.
    EXPECT_EQ(call.fieldsWaited(), 0u);
}

TEST(GuestCalls, AGivenUpCallIsNoLongerPending) {
    StubMachine m;
    m.script().add(vlmtest::waiting(kRoutine, 1));
    m.session().fieldCallActive = true;
    FieldCall call;
    call.begin(m.core(), callOf());
    ASSERT_EQ(call.advance(m.core()), FieldCall::Step::atField);
    call.giveUp();
    EXPECT_FALSE(call.pending());
    call.begin(m.core(), callOf());  // the next call may begin
    EXPECT_TRUE(call.pending());
}

TEST(GuestCalls, TheRegisterScopePutsBackEveryGeneralRegister) {
    StubMachine m;
    Core& core = m.core();
    std::array<std::uint32_t, 32> before{};
    // r0 is skipped because it is hard-wired to zero on the MIPS CPU. Every other register gets a
    // distinct value, and sp gets a plausible stack address.
    for (unsigned r = 1; r < 32; ++r) {
        before[r] = core.gpr(r) = r == kSp ? 0x801FFF00 : r * 3;
    }
    {
        const vlm::GuestRegisters saved(core);
        vlm::callGuestToReturn(core, callOf());
        // sp is zeroed inside the scope to show that leaving the scope puts it back.
        core.gpr(kSp) = 0;
    }
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(core.gpr(r), before[r]) << "r" << r;
    }
}

// When terminated is false no NUL is written, so any end must come from guestPath's own limit or
// from bytes already in memory.
void writeString(Core& core, std::uint32_t address, const std::string& text, bool terminated) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        core.mem_w8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]), kMapped);
    }
    if (terminated) {
        core.mem_w8(address + static_cast<std::uint32_t>(text.size()), 0, kMapped);
    }
}

TEST(GuestCalls, GuestPathsAreAtMost127CharactersOfRam) {
    StubMachine m;
    Core& core = m.core();
    const std::string longest(127, 'p');
    writeString(core, 0x80100000, longest, true);
    EXPECT_EQ(vlm::guestPath(core, 0x80100000), longest);
    writeString(core, 0x80100000, longest + "q", false);
    // longest + "q" fills 0x80100000..0x8010007F. Writing 'r' at 0x80100080 keeps a stray zero
    // from ending the string at 128 characters.
    core.mem_w8(0x80100080, 'r', kMapped);
    EXPECT_EQ(vlm::guestPath(core, 0x80100000), "") << "128 characters without their NUL";
    EXPECT_EQ(vlm::guestPath(core, 0), "");
    // A string that runs out of the scratchpad is not read on into the device registers.
    writeString(core, 0x1F8003FC, "CDRO", false);
    EXPECT_EQ(vlm::guestPath(core, 0x1F8003FC), "");
    // Starting the read at a device-register address also gives an empty path.
    EXPECT_EQ(vlm::guestPath(core, 0x1F801800), "");
}

}  // namespace
