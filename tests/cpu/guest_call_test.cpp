/*
 * Exercises host-side guest calls: the one-shot dispatch that passes arguments in registers, and
 * ResumableGuestCall, which runs a guest routine in budgeted turns until it reaches its return
 * address. A resumable call is begun with an owner name, an entry and return address pair and a
 * turn cap, then advanced repeatedly. Each advance reports Suspended, Returned or Refused, with
 * turns, cycles and the return value. The call's registers persist between turns and through save
 * and load with BlobWriter and BlobReader. Load checks the section against the core's loaded code
 * images and the turn cap.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>

#include "cpu/MipsrecExecutor.h"
#include "cpu/ResumableGuestCall.h"
#include "cpu/guest_call.h"
#include "machine.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace {

using namespace psx::cpu;
using namespace exectest;
using State = ResumableGuestCall::State;

// Budget for each turn. kCountDown started at 1200 needs three of these turns to finish, and
// started at 5000 it needs more than eight.
constexpr ExecutionBudget kTurn{1000, 1000};

TEST(GuestCall, AtMostFourArgumentsGoInA0ToA3) {
    Machine m;
    // Seeds a0..a3 (registers 4 to 7) with 104..107 so the test can tell whether a refused call
    // wrote any of them.
    for (unsigned r = 4; r < 8; ++r) {
        m.core.gpr(r) = 100 + r;
    }
    LogCapture log;
    const std::array<unsigned, 5> five{1, 2, 3, 4, 5};
    // Five arguments exceed the four argument registers, so dispatch faults before writing a
    // register or entering the executor, which leaves the call counter at 0.
    const ExecutionResult refused = dispatchGuestWithArguments(m.core, kSum4, five, kBudget);
    EXPECT_EQ(refused.reason, ExecutionExitReason::fault);
    EXPECT_EQ(refused.detail, "too many guest arguments");
    EXPECT_TRUE(log.contains("refused 5 guest arguments; R3000 call ABI supports at most four"));
    for (unsigned r = 4; r < 8; ++r) {
        EXPECT_EQ(m.core.gpr(r), 100 + r);
    }
    EXPECT_EQ(m.core.mipsrecExecutor().counters().calls, 0u);

    // With three arguments only a0..a2 are written and a3 keeps 107 from the seeding loop, so
    // kSum4 returns 1+2+3+107 = 113.
    const std::array<unsigned, 3> three{1, 2, 3};
    EXPECT_TRUE(dispatchGuestWithArgumentsToReturn(m.core, kSum4, three, kBudget, "test").returned());
    EXPECT_EQ(guestReturnValue(m.core), 1u + 2u + 3u + 107u);
}

TEST(ResumableGuestCall, ACallThatReturnsInItsFirstTurnIsNotAResume) {
    Machine m;
    LogCapture log;
    ResumableGuestCall call;
    // kLeafValue returns within its first turn, so the census counts a completion but no resume,
    // and nothing is logged about outliving a turn.
    call.begin(m.core, "test", {kLeafValue, kHalt}, 8);
    const ResumableGuestCall::Progress progress = call.advance(std::nullopt, kTurn);
    EXPECT_EQ(progress.state, State::Returned);
    EXPECT_EQ(progress.turns, 1u);
    EXPECT_EQ(progress.value, 0x1234u);
    EXPECT_EQ(m.core.callCensus.completed, 1u);
    EXPECT_EQ(m.core.callCensus.resumed, 0u);
    EXPECT_FALSE(log.contains("outlived one host turn"));

    // Once the call has returned it is no longer pending, so a further advance is refused rather
    // than re-running the routine.
    const ResumableGuestCall::Progress again = call.advance(std::nullopt, kTurn);
    EXPECT_EQ(again.state, State::Refused);
    EXPECT_EQ(again.detail, "resumed a guest call that is not pending");
}

TEST(ResumableGuestCall, ACallOfThreeTurnsIsCountedAsResumed) {
    Machine m;
    LogCapture log;
    m.core.gpr(kA0) = 1200;
    ResumableGuestCall call;
    // A turn cap of 0 sets no limit. The a0 of 1200 is both where the countdown starts and what it
    // returns.
    call.begin(m.core, "test", {kCountDown, kHalt}, 0);
    ResumableGuestCall::Progress progress = call.advance(std::nullopt, kTurn);
    // Every suspended turn ends by exhausting its budget. Because a0 is clobbered between turns
    // and the result is still 1200, the call must resume from its own saved registers.
    while (progress.state == State::Suspended) {
        EXPECT_EQ(progress.exit, ExecutionExitReason::budget_exhausted);
        m.core.gpr(kA0) = 0xBAD;  // other code may run between turns
        progress = call.advance(std::nullopt, kTurn);
    }
    EXPECT_EQ(progress.state, State::Returned);
    EXPECT_EQ(progress.turns, 3u);
    EXPECT_EQ(progress.value, 1200u);
    EXPECT_TRUE(
        log.contains(fmt::format("guest call 0x80010018 to return address 0x80010000 outlived one host "
                                 "turn: 3 turn(s), {} guest cycles",
                                 progress.cycles)));
    EXPECT_EQ(m.core.callCensus.resumed, 1u);
    EXPECT_GE(m.core.callCensus.deepest, 3u);
}

TEST(ResumableGuestCall, TheTurnCapStopsTheNextAdvance) {
    Machine m;
    m.core.gpr(kA0) = 5000;
    ResumableGuestCall capped;
    // With a cap of 1 the first advance uses the only allowed turn and suspends, so the second
    // advance is refused and reports the pc the call would resume at.
    capped.begin(m.core, "test", {kCountDown, kHalt}, 1);
    EXPECT_EQ(capped.advance(std::nullopt, kTurn).state, State::Suspended);
    const ResumableGuestCall::Progress refused = capped.advance(std::nullopt, kTurn);
    EXPECT_EQ(refused.state, State::Refused);
    EXPECT_EQ(refused.detail, "the call reached its turn cap");
    EXPECT_EQ(refused.pc, capped.resumePc());

    // a0 is set again so the uncapped call also counts down from 5000.
    m.core.gpr(kA0) = 5000;
    ResumableGuestCall unlimited;
    unlimited.begin(m.core, "test", {kCountDown, kHalt}, 0);
    ResumableGuestCall::Progress progress = unlimited.advance(std::nullopt, kTurn);
    while (progress.state == State::Suspended) {
        progress = unlimited.advance(std::nullopt, kTurn);
    }
    EXPECT_EQ(progress.state, State::Returned);
    EXPECT_GT(progress.turns, 8u);
}

TEST(ResumableGuestCall, ASuspendedCallSurvivesTheBlobCodec) {
    Machine m;
    m.core.gpr(kA0) = 1200;
    ResumableGuestCall call;
    // A cap of 4 leaves room to resume after loading. The single advance suspends after turn 1.
    call.begin(m.core, "saved owner", {kCountDown, kHalt}, 4);
    ASSERT_EQ(call.advance(std::nullopt, kTurn).state, State::Suspended);
    // Plants 0x5EED in the saved s0 (register 16). It must survive the codec and reach the core
    // when the loaded call resumes.
    call.setSuspendedRegister(16, 0x5EED);

    psx::platform::BlobWriter writer;
    call.save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();
    psx::platform::BlobReader reader(bytes);
    ResumableGuestCall loaded;
    std::string error;
    ASSERT_TRUE(loaded.load(m.core, reader, error)) << error;
    EXPECT_TRUE(loaded.active());
    EXPECT_EQ(loaded.turns(), 1u);
    EXPECT_EQ(loaded.resumePc(), call.resumePc());
    EXPECT_EQ(loaded.cycles(), call.cycles());
    psx::platform::BlobWriter again;
    loaded.save(again);
    // A byte-for-byte match shows that load restored every saved field.
    EXPECT_EQ(again.take(), bytes) << "the loaded call keeps its owner's name";
    for (unsigned r = 0; r < 32; ++r) {
        EXPECT_EQ(loaded.suspendedRegister(r), call.suspendedRegister(r));
    }

    ResumableGuestCall::Progress progress = loaded.advance(std::nullopt, kTurn);
    while (progress.state == State::Suspended) {
        progress = loaded.advance(std::nullopt, kTurn);
    }
    EXPECT_EQ(progress.value, 1200u);
    // The planted 0x5EED ended up in gpr 16, so advancing copies the suspended registers back into
    // the core.
    EXPECT_EQ(m.core.gpr(16), 0x5EEDu);
}

TEST(ResumableGuestCall, ARegisterBlockOfTheWrongSizeFailsTheSection) {
    psx::platform::BlobWriter writer;
    const std::string owner = "short";
    // Hand-built section in the layout suspendedCallSection uses: owner name, five words, a 64-bit
    // cycle count, the register block and a one-byte flag. Only the register block is off, at 136
    // bytes.
    writer.blob({reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()});
    for (int field = 0; field < 5; ++field) {
        writer.u32(0x80010018);
    }
    writer.u64(77);
    const std::array<std::uint8_t, 136> registers{};
    writer.blob(registers);
    writer.u8(1);
    const std::vector<std::uint8_t> bytes = writer.take();

    Machine m;
    psx::platform::BlobReader reader(bytes);
    ResumableGuestCall call;
    std::string error;
    EXPECT_FALSE(call.load(m.core, reader, error));
    EXPECT_NE(error.find("the guest call section is"), std::string::npos);
    // A failed load leaves the call inactive.
    EXPECT_FALSE(call.active());
}

// A section as a save writes it, for a call by "saved owner" suspended at its entry.
std::vector<std::uint8_t> suspendedCallSection(std::uint32_t entry, std::uint32_t turnCap, std::uint32_t turns) {
    psx::platform::BlobWriter writer;
    const std::string owner = "saved owner";
    writer.blob({reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()});
    // Field order: entry, return address (kHalt), resume pc (the entry again), turn cap, turns
    // taken, then 77 cycles.
    writer.u32(entry);
    writer.u32(kHalt);
    writer.u32(entry);
    writer.u32(turnCap);
    writer.u32(turns);
    writer.u64(77);
    // The zeroed register block is sized from Core::kRegisterWords, which is the size load
    // accepts. The trailing byte 1 is the section's final flag.
    const std::array<std::uint8_t, Core::kRegisterWords * 4> registers{};
    writer.blob(registers);
    writer.u8(1);
    return writer.take();
}

TEST(ResumableGuestCall, ALoadedCallOutsideEveryImageOrPastItsCapIsRefused) {
    struct Case {
        const char* name;
        std::uint32_t entry;
        std::uint32_t turnCap;
        std::uint32_t turns;
        const char* error;  // empty when the section loads
    };
    // An entry outside every code image and turns past the cap are refused. Turns equal to the cap
    // still load, and cap 0 accepts any count, 5000 here.
    const Case cases[] = {
        {"entry in no image", 0x1F000000, 4, 1,
         "the guest call section's call by saved owner enters 0x1F000000, which is in no loaded code image"},
        {"turns past the cap", kCountDown, 4, 5,
         "the guest call section's call by saved owner has taken 5 turns, past its cap of 4"},
        {"turns at the cap", kCountDown, 4, 4, ""},
        {"no cap", kCountDown, 0, 5000, ""},
    };
    Machine m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = suspendedCallSection(c.entry, c.turnCap, c.turns);
        psx::platform::BlobReader reader(bytes);
        ResumableGuestCall call;
        std::string error;
        // A case with an empty expected error must load and leave the call active. Every other
        // case must fail with exactly that message.
        EXPECT_EQ(call.load(m.core, reader, error), *c.error == '\0');
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(call.active(), *c.error == '\0');
    }
}

}  // namespace
