/*
 * Each test builds a LibcdMachine, lets describeFixture fill a library object with the fixture's
 * routine addresses, adjusts a few of its fields, and only then binds it to the game's CD state,
 * controller and platform services. The tests then either run a guest scenario to its break or
 * call the library's entry points natively, and check guest words, captured log lines and the CD
 * state. rawStream, words and endedAtBreak rebuild the expected data and read the guest's results.
 * The describeFixture, field changes, bind order is kept in every test, because bind works from
 * the fields as they stand at that moment.
 */
#include <gtest/gtest.h>

#include <string>

#include "libcd_machine.h"
#include "psx/cd/GuestInterruptLibcd.h"
#include "psx/cd/cd_ready_delivery.h"
#include "psx/frame/DisplayFieldRate.h"
#include "psx/frame/FieldCadence.h"

// The library's data-ready callback: driven through a finite read, delivered
// from the guest's CD interrupt, and paced by the host during a stream read.
namespace {

using libcdtest::Bytes;
using libcdtest::captureLines;
using libcdtest::LibcdMachine;
using libcdtest::linesStartingWith;
using libcdtest::testDisc;
using psx::cpu::ExecutionExitReason;

// The controller's interrupt type for a data-ready response, compared against currentIrqType.
constexpr std::uint8_t kDataReady = 1;

// The raw stream from a sector's header on, as consecutive CdGetSector calls deliver it.
Bytes rawStream(LibcdMachine& machine, std::uint32_t lba, std::size_t count) {
    Bytes stream;
    // One raw sector per pass with its first 12 bytes dropped, so sector after sector joins into
    // one continuous header-on stream; a count of 0 never enters the loop and yields an empty
    // stream.
    for (; stream.size() < count; ++lba) {
        const Bytes raw = machine.rawSector(lba);
        stream.insert(stream.end(), raw.begin() + 12, raw.end());
    }
    // Whole sectors overshoot count on the last pass; resize trims the stream to exactly count
    // bytes, which the 3 * 2048 comparisons rely on.
    stream.resize(count);
    return stream;
}

// Reads count consecutive 32-bit guest words starting at the symbol, 4 bytes apart, such as the a0
// of each callback call.
std::vector<unsigned> words(LibcdMachine& machine, const char* name, unsigned count) {
    std::vector<unsigned> values;
    for (unsigned i = 0; i < count; ++i) {
        values.push_back(machine.core().mem_r32(machine.symbol(name) + 4 * i));
    }
    return values;
}

// A scenario that reaches its break instruction exits as a host service with detail "break"; any
// other exit means the guest stopped early, and the ASSERTs print that detail.
bool endedAtBreak(const psx::cpu::ExecutionResult& result) {
    return result.reason == ExecutionExitReason::host_service && result.detail == "break";
}

TEST(FiniteRead, TheReadyCallbacksCarryAReadUntilTheGuestPausesIt) {
    LibcdMachine machine;
    psx::cd::StockLibcd library;
    machine.describeFixture(library);
    // Zeroing read before bind leaves that routine without a native service, the same way the
    // control entries are zeroed in the stock tests' binding check.
    library.read = 0;
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    psx::cpu::ExecutionResult result;
    const auto lines = captureLines("cd", [&] { result = machine.runScenario(1); });
    ASSERT_TRUE(endedAtBreak(result)) << result.detail;
    // The guest's v0 of 3 matches the three callback invocations recorded below.
    EXPECT_EQ(machine.core().gpr(libcdtest::kV0), 3u) << "the guest went on after its ReadN";
    // Every callback received a0 = kDataReady (1) and a1 = 0.
    EXPECT_EQ(words(machine, "ready_a0", 3), (std::vector<unsigned>{1, 1, 1}));
    EXPECT_EQ(words(machine, "ready_a1", 3), (std::vector<unsigned>{0, 0, 0}));
    // ready_data matches the header-on stream rather than each sector's 2048 user bytes, because
    // the callback's reads run on across sector boundaries.
    EXPECT_EQ(machine.bytes(machine.symbol("ready_data"), 3 * 2048),
              rawStream(machine, testDisc().level1Lba, 3 * 2048));
    // Both finite-read flags must be clear once the guest has paused the read.
    EXPECT_FALSE(machine.cd().finiteReadActive);
    EXPECT_FALSE(machine.cd().finiteReadDriving);
    EXPECT_EQ(linesStartingWith(lines, "[cd] stock read").back(),
              "[cd] stock read complete: 3 ready-callback invocation(s)");
}

TEST(FiniteRead, AGuestThatNeverPausesIsAbandonedAtTheLimit) {
    LibcdMachine machine;
    psx::cd::StockLibcd library;
    machine.describeFixture(library);
    library.read = 0;
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    psx::cpu::ExecutionResult result;
    // An empty channel filter captures every channel, so the error line can be picked out below.
    const auto lines = captureLines("", [&] { result = machine.runScenario(2); });
    ASSERT_TRUE(endedAtBreak(result)) << result.detail;
    // v0 of 65535 matches the sector limit named in the error line.
    EXPECT_EQ(machine.core().gpr(libcdtest::kV0), 65535u);
    EXPECT_EQ(linesStartingWith(lines, "[cd:error]"),
              (std::vector<std::string>{"[cd:error] stock read did not terminate after 65535 sectors; the guest never "
                                        "issued Pause/Stop. Read abandoned; treat its data as incomplete."}));
    EXPECT_FALSE(machine.cd().finiteReadActive);
}

TEST(InterruptDelivery, TheGuestsCdInterruptRunsTheReadyCallbackWhileTheGuestWaits) {
    LibcdMachine machine;
    psx::cd::GuestInterruptLibcd library;
    machine.describeFixture(library);
    // The callback's a0 comes from readyArgument, so 5 shows up below where the stock read passed
    // 1.
    library.readyArgument = 5;
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    psx::cpu::ExecutionResult result;
    captureLines("", [&] { result = machine.runScenario(3); });
    ASSERT_TRUE(endedAtBreak(result)) << result.detail;
    EXPECT_EQ(machine.core().gpr(libcdtest::kV0), 3u);
    EXPECT_EQ(words(machine, "ready_a0", 3), (std::vector<unsigned>{5, 5, 5}));
    EXPECT_EQ(words(machine, "ready_a1", 3), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(machine.bytes(machine.symbol("ready_data"), 3 * 2048),
              rawStream(machine, testDisc().level1Lba, 3 * 2048));
    EXPECT_EQ(machine.cd().readyDeliveries.delivered, 3u);
}

TEST(InterruptDelivery, ADataReadyThatFindsAGuestHandlerRunningWaitsForALaterPoll) {
    LibcdMachine machine;
    psx::cd::GuestInterruptLibcd library;
    machine.describeFixture(library);
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    Game& game = machine.game();
    Core& core = machine.core();
    // The guest word the delivery reads the callback address from; storing collect's address there
    // installs it.
    const std::uint32_t slot = library.readyCallbackSlot;
    const std::uint32_t callback = machine.symbol("collect");
    core.mem_w32(slot, callback, psx::cpu::ExecutableWriteSource::mapped_store);

    // A read whose first sector has arrived: INT1 is current and I_STAT bit 2 set.
    machine.put(0x80180000, {0x00, 0x02, 0x00, 0x00});
    machine.call([&](Core& c) { library.serveCommand(c, psx::cd::StockLibcd::CommandForm::control); },
                 {0x06, 0x80180000, 0});
    // The head must reach a sector before a data-ready exists to deliver, and enabling the CD bit
    // in I_MASK makes it pending-enabled.
    ASSERT_TRUE(game.cdController.reachNextSector());
    game.core.iMask = 1u << kIrqCdrom;
    ASSERT_TRUE(core.irqPendingEnabled(kIrqCdrom));

    // While inInterrupt is set the delivery only counts the completion as owed; a return of 1
    // means owed, while 2 (seen below) means the callback ran.
    game.hle.inInterrupt = 1;
    auto lines = captureLines("cdirq", [&] { EXPECT_EQ(psx::cd::deliverReadyCompletion(core, slot, 1), 1); });
    // The count reads as delivered of attempted: 0 of 1 here, 1 of 2 after the poll, 3 of 4 after
    // the two context passes, and 3 of 5 when the slot is empty.
    EXPECT_EQ(lines, (std::vector<std::string>{"[cdirq] CD data-ready owed, deferred (a guest interrupt handler is "
                                               "running); 0 of 1 delivered"}));
    EXPECT_TRUE(core.irqPendingEnabled(kIrqCdrom)) << "the interrupt stays pending";
    EXPECT_EQ(game.cdController.currentIrqType(), kDataReady);

    game.hle.inInterrupt = 0;
    // sp is saved so the check below can tell that the callback ran on another stack and that the
    // guest's registers were restored afterwards.
    const std::uint32_t sp = core.gpr(libcdtest::kSp);
    lines = captureLines("cdirq", [&] { game.hle.irqPoll(&core); });
    EXPECT_EQ(linesStartingWith(lines, "[cdirq]"),
              (std::vector<std::string>{fmt::format("[cdirq] CD data-ready -> callback 0x{:08X} (slot 0x{:08X}, "
                                                    "controller status 0x22, a0=1 a1=0); 1 of 2 delivered",
                                                    callback, slot)}));
    EXPECT_EQ(core.mem_r32(machine.symbol("ready_calls")), 1u);
    // Running the callback acknowledges the response, so the interrupt type returns to 0 and the
    // CD interrupt is no longer pending.
    EXPECT_EQ(game.cdController.currentIrqType(), 0) << "the response was acknowledged";
    EXPECT_FALSE(core.irqPendingEnabled(kIrqCdrom));
    EXPECT_EQ(core.gpr(libcdtest::kSp), sp) << "the guest's registers are back";

    // The callback runs on the stack and with the global pointer of the
    // guest's custom exit buffer when one is installed, else on the exception stack.
    core.mem_w32(slot, machine.symbol("note_context"), psx::cpu::ExecutableWriteSource::mapped_store);
    const std::uint32_t buffer = 0x80180100;
    // The exit buffer's layout as used here: ra at offset 0, sp at 4 and gp at 44, each stored
    // little-endian by setWord.
    std::vector<std::uint8_t> context(48, 0);
    auto setWord = [&](unsigned offset, std::uint32_t value) {
        for (unsigned i = 0; i < 4; ++i) {
            context[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    setWord(0, 0x80010000);   // ra
    setWord(4, 0x801E0000);   // sp
    setWord(44, 0x80123450);  // gp
    machine.put(buffer, context);
    // The first pass has no custom exit buffer (0), so the callback's sp is expected at the
    // exception stack top; the second pass installs the buffer and expects its sp and gp.
    for (const std::uint32_t exit : {0u, buffer}) {
        game.hle.customExit = exit;
        // Each pass needs a fresh sector and a latched interrupt, or the delivery would find
        // nothing owed.
        ASSERT_TRUE(game.cdController.reachNextSector());
        core.irqStatLatch();
        EXPECT_EQ(psx::cd::deliverReadyCompletion(core, slot, 1), 2);
        EXPECT_EQ(core.mem_r32(machine.symbol("callback_sp")), exit != 0 ? 0x801E0000u : Hle::kExceptionStackTop);
        if (exit != 0) {
            EXPECT_EQ(core.mem_r32(machine.symbol("callback_gp")), 0x80123450u);
        }
    }
    // Reset so that the remaining steps no longer see the buffer.
    game.hle.customExit = 0;

    // With no callback installed, a data-ready is counted as owed and stays pending.
    ASSERT_TRUE(game.cdController.reachNextSector());
    // An empty slot (0) makes the delivery return 1, owed, and the log reports the slot's value.
    core.mem_w32(slot, 0, psx::cpu::ExecutableWriteSource::mapped_store);
    lines = captureLines("cdirq", [&] { EXPECT_EQ(psx::cd::deliverReadyCompletion(core, slot, 1), 1); });
    EXPECT_EQ(lines, (std::vector<std::string>{fmt::format(
                         "[cdirq] CD data-ready owed, nothing installed: slot 0x{:08X} holds 0x00000000 (3 of 5 "
                         "delivered)",
                         slot)}));
}

TEST(OwedCompletion, ANativeReadOwesTheControllersDataReadyWhenTheTitleAsksForIt) {
    LibcdMachine machine;
    psx::cd::GuestInterruptLibcd library;
    machine.describeFixture(library);
    // With raiseOnLanding and atOnce, a native CdRead owes its data-ready as soon as the data
    // lands, and the log records I_STAT and I_MASK at that moment.
    library.raiseOnLanding = true;
    library.landingTiming = psx::cd::ReadTiming::atOnce;
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    Game& game = machine.game();
    machine.put(0x80180000, {0x00, 0x02, 0x00, 0x00});
    // Setloc (0x02) to 00:02:00, which is LBA 0, so each read below has a position.
    machine.call([&](Core& c) { library.serveCommand(c, psx::cd::StockLibcd::CommandForm::control); },
                 {0x02, 0x80180000, 0});
    // One sector to 0x80100000 in mode 0; a return of 1 means the read succeeded.
    auto read = [&] { return machine.call([&](Core& c) { library.serveRead(c); }, {1, 0x80100000, 0}); };
    auto lines = captureLines("cd", [&] { EXPECT_EQ(read(), 1u); });
    EXPECT_EQ(linesStartingWith(lines, "[cd] stock CdRead of 1 sector(s) owes").size(), 1u);
    EXPECT_EQ(lines.back(),
              "[cd] stock CdRead of 1 sector(s) owes its data-ready completion at once (I_STAT=0x000 "
              "I_MASK=0x000, interrupts enabled)");
    // Servicing the CD controller turns the owed completion into the current response, so its type
    // becomes kDataReady.
    game.timing.serviceCdc();
    EXPECT_EQ(game.cdController.currentIrqType(), kDataReady);

    // Four completions may be owed at once; the fifth read lands but owes nothing.
    library.landingTiming = psx::cd::ReadTiming::afterDriveTime;
    lines = captureLines("", [&] {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(read(), 1u);
        }
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[cd:error] stock CdRead of 1 sector(s) completed but its completion could NOT be queued: "
                         "four completions are already owed or the response queue is full, so the guest's ready "
                         "callback will not run for this read"}));
}

TEST(PacedStream, DeliversAsManySectorsAsTheElapsedFieldsAllow) {
    LibcdMachine machine;
    psx::cd::StockLibcd library;
    machine.describeFixture(library);
    library.bind(machine.game().cd, machine.game().cdController, machine.game().platformHle);
    // Scenario 4 ends at its break with a stream read running, which the pumps below feed.
    ASSERT_TRUE(endedAtBreak(machine.runScenario(4)));
    ASSERT_TRUE(machine.cd().streamActive);
    Core& core = machine.core();
    // The pump runs the guest callback, which returns to ra, so ra is pointed at main.
    core.gpr(libcdtest::kRa) = machine.symbol("main");
    auto calls = [&] { return core.mem_r32(machine.symbol("ready_calls")); };

    // The second argument caps the sectors a single pump may deliver.
    library.pumpStream(core, 3);
    EXPECT_EQ(calls(), 1u) << "a stream's first pump delivers one sector";
    library.pumpStream(core, 3);
    // Right after the first sector the head has passed none, so one more sector is still due;
    // after that, with no fields elapsed, nothing is due and the pump holds.
    EXPECT_EQ(calls(), 2u) << "the head has not passed a sector yet";
    const auto lines = captureLines("cdpace", [&] { library.pumpStream(core, 3); });
    EXPECT_EQ(calls(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[cdpace] holding: the head passed 1 sector(s) in 0 field(s) at 75/s; the drive is ahead"}));

    // After 60 display fields the head has passed many sectors, so the per-call budget decides the
    // count: 2 brings the calls to 4, while 5 is cut to the fixed cap of three, bringing them to
    // 7.
    ASSERT_TRUE(machine.game().timing.advanceDisplayFields({60, 1}, psx::frame::kNtscFieldRate.milliHz()));
    library.pumpStream(core, 2);
    EXPECT_EQ(calls(), 4u) << "the budget caps a pump";
    library.pumpStream(core, 5);
    EXPECT_EQ(calls(), 7u) << "three sectors at most per pump";
    EXPECT_EQ(machine.bytes(machine.symbol("ready_data"), 4 * 2048),
              rawStream(machine, testDisc().level1Lba, 4 * 2048));
}

TEST(PacedStream, SectorsDueFollowTheFieldRateAndTheDriveSpeed) {
    struct Case {
        std::uint64_t fields;
        bool doubleSpeed;
        psx::frame::DisplayFieldRate rate;
        std::uint64_t passed;
        unsigned due;
    };
    const psx::frame::DisplayFieldRate ntsc = psx::frame::kNtscFieldRate;
    const psx::frame::DisplayFieldRate pal = psx::frame::kPalFieldRate;
    for (const Case c : {Case{0, false, ntsc, 0, 1}, Case{0, false, ntsc, 1, 0}, Case{2, false, ntsc, 1, 1},
                         Case{1, true, ntsc, 0, 2}, Case{1, false, pal, 1, 0}, Case{2, false, pal, 1, 2},
                         Case{600, true, ntsc, 1500, 3}, Case{600, true, ntsc, 1510, 0}}) {
        EXPECT_EQ(psx::cd::streamSectorsDue(c.fields, c.doubleSpeed, c.rate, c.passed), c.due)
            << c.fields << " fields, passed " << c.passed;
    }
}

}  // namespace
