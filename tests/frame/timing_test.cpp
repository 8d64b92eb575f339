/*
 * Drives a test game's frame Timing through whole, fractional and invalid field steps, then checks
 * the CPU tick count, the VBlanks raised, the ticks left to the next field and the VSync wait
 * counts. VBlankCounter turns the log into a counter: while one lives, each log line reporting
 * IRQ0 raised adds one. So each test creates it after any setup it should not count. A step takes
 * a cadence of fields over parts and a field rate in milliHz. The clock grows by the fractional
 * field length and exposes only whole ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "keplin/log.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;
using psx::frame::FieldCadence;
using psx::frame::Timing;

// These are field rates in milliHz, as displayFieldRate().milliHz() reports them and as
// advanceDisplayFields takes them.
constexpr unsigned kNtsc = 59817;
constexpr unsigned kPal = 49746;

// Counts the vertical-blank raises while it lives.
class VBlankCounter {
public:
    // The sink and the channel list belong to the whole log, and the destructor clears both, so
    // only one counter may live at a time.
    VBlankCounter() {
        keplin::set_sink([this](keplin::Level, std::string_view line) {
            if (line.find("IRQ0 raised") != std::string_view::npos) {
                ++count;
            }
        });
        keplin::enable_channels("irq");
    }
    ~VBlankCounter() {
        keplin::enable_channels("");
        keplin::set_sink(nullptr);
    }
    int count = 0;
};

TEST(FieldTiming, OneNtscFieldIs566206TicksWithOneVBlank) {
    auto game = makeGame();
    Timing& timing = game->timing;
    VBlankCounter vblanks;
    // Passing the rate read back from the game keeps this step matched to the game's own display
    // mode.
    ASSERT_TRUE(timing.advanceDisplayFields({1, 1}, timing.displayFieldRate().milliHz()));
    EXPECT_EQ(timing.emulatedCpuTicks(), 566'206u);
    EXPECT_EQ(vblanks.count, 1);
    // Bit 0 of the interrupt status is left set by the VBlank.
    EXPECT_EQ(game->core.iStat & 1u, 1u);
    EXPECT_EQ(game->fieldDigest.count(), 1u);
    for (int field = 2; field <= 10; ++field) {
        timing.advanceDisplayFields({1, 1}, kNtsc);
    }
    EXPECT_EQ(vblanks.count, 10);
    EXPECT_EQ(timing.emulatedCpuTicks(), 5'662'069u);  // ten fields of 566,206.93 ticks
}

TEST(FieldTiming, OnePalFieldIs680834Ticks) {
    auto game = makeGame();
    Timing& timing = game->timing;
    game->core.mem_w32(0x1F801814, 0x08000008, kMapped);  // GP1 display mode: PAL
    ASSERT_EQ(timing.displayFieldRate().milliHz(), kPal);
    // The counter is made after the PAL write, so any log from that setup is not counted.
    VBlankCounter vblanks;
    ASSERT_TRUE(timing.advanceDisplayFields({1, 1}, kPal));
    EXPECT_EQ(timing.emulatedCpuTicks(), 680'834u);
    EXPECT_EQ(vblanks.count, 1);
    EXPECT_EQ(timing.displayField().field, 1u);
    EXPECT_EQ(timing.displayField().line, 0u);
}

TEST(FieldTiming, CadencesRaiseOneVBlankPerCompletedField) {
    struct Case {
        FieldCadence cadence;
        int steps;
        int vblanks;
        psx::frame::CpuTicks ticks;
    };
    // Each step moves fields/parts of a field, so two {1, 2} steps make one field and one VBlank.
    // {3, 2} taken twice is 3 × 566,206.93 = 1,698,620.79 ticks, kept as 1,698,620.
    const Case cases[] = {
        {{1, 2}, 1, 0, 283'103},   {{1, 2}, 2, 1, 566'206},   {{2, 1}, 1, 2, 1'132'413},
        {{2, 3}, 3, 2, 1'132'413}, {{3, 2}, 2, 3, 1'698'620},
    };
    for (const Case& c : cases) {
        auto game = makeGame();
        VBlankCounter vblanks;
        for (int step = 0; step < c.steps; ++step) {
            ASSERT_TRUE(game->timing.advanceDisplayFields(c.cadence, kNtsc));
        }
        EXPECT_EQ(vblanks.count, c.vblanks) << c.cadence.fields << "/" << c.cadence.parts << " x" << c.steps;
        EXPECT_EQ(game->timing.emulatedCpuTicks(), c.ticks) << c.cadence.fields << "/" << c.cadence.parts;
    }
}

TEST(FieldTiming, InvalidStepsChangeNothing) {
    auto game = makeGame();
    Timing& timing = game->timing;
    VBlankCounter vblanks;
    // A zero rate, a field count of zero or below, or zero parts each return false and leave ticks
    // and VBlanks untouched.
    EXPECT_FALSE(timing.advanceDisplayFields({1, 1}, 0));
    EXPECT_FALSE(timing.advanceDisplayFields({0, 1}, kNtsc));
    EXPECT_FALSE(timing.advanceDisplayFields({-1, 1}, kNtsc));
    EXPECT_FALSE(timing.advanceDisplayFields({1, 0}, kNtsc));
    EXPECT_EQ(timing.emulatedCpuTicks(), 0u);
    EXPECT_EQ(vblanks.count, 0);
}

TEST(FieldTiming, GuestTimeCountsTowardTheNextField) {
    auto game = makeGame();
    Timing& timing = game->timing;
    timing.advanceDisplayFields({1, 1}, kNtsc);
    // After 566,206.93 ticks the next boundary sits at 1,132,413.86, so 566,207 whole ticks
    // remain. Guest ticks then come straight off that.
    EXPECT_EQ(timing.ticksToNextField(), 566'207u);
    timing.advanceGuestInstructionTicks(1000);
    EXPECT_EQ(timing.ticksToNextField(), 565'207u);
    EXPECT_EQ(timing.guestInstructionTicks(), 1000u);
    EXPECT_FALSE(timing.ticksUntilDeviceEvent().has_value());  // the controller has no deadline
}

TEST(VSyncService, WaitsAndStepsCountFieldsFromTheBoundary) {
    auto game = makeGame();
    Timing& timing = game->timing;
    timing.advanceDisplayFields({1, 1}, kNtsc);
    EXPECT_EQ(timing.takeStepFields(), 1u);  // no wait noted: at least one field, counted as stepped
    EXPECT_EQ(timing.noteVSyncWait(3), 2u);  // max(0 + 1, 3 - 1)
    EXPECT_EQ(timing.takeStepFields(), 2u);
    EXPECT_EQ(timing.noteVSyncWait(1), 1u);  // the stepped count was cleared
    timing.advanceGuestInstructionTicks(3 * 566'207);
    EXPECT_EQ(timing.vsyncFields(1), 4u);
    EXPECT_EQ(timing.vsyncFields(9), 9u);
}

TEST(ClockSnapshot, KeepsTheFullWidthOfTheClock) {
    auto game = makeGame();
    Timing& timing = game->timing;
    // Three minutes of emulated time: past the 2^32 ticks a 64-bit 32.32 value holds.
    const unsigned fields = 3 * 60 * 60;
    // 10,800 fields of about 566,207 ticks is near 6.1 billion, past 2^32. The half field after
    // them leaves the clock mid-field.
    for (unsigned i = 0; i < fields; ++i) {
        timing.advanceDisplayFields({1, 1}, kNtsc);
    }
    timing.advanceDisplayFields({1, 2}, kNtsc);
    ASSERT_GT(timing.emulatedCpuTicks(), 0xFFFFFFFFull);
    const Timing::ClockSnapshot saved = timing.clockSnapshot();
    const psx::frame::CpuTicks now = timing.emulatedCpuTicks();

    auto restored = makeGame();
    restored->timing.restoreClockSnapshot(saved);
    EXPECT_EQ(restored->timing.emulatedCpuTicks(), now);
    EXPECT_EQ(restored->timing.displayBoundaryTicks(), timing.displayBoundaryTicks());
    EXPECT_EQ(restored->timing.ticksToNextField(), timing.ticksToNextField());
    // The half field already completed counts toward the next VBlank.
    VBlankCounter vblanks;
    restored->timing.advanceDisplayFields({1, 2}, kNtsc);
    EXPECT_EQ(vblanks.count, 1);
}

TEST(Timing, WithoutAGameTheRateIsNtscAndTimeStillMoves) {
    Timing timing;
    EXPECT_EQ(timing.displayFieldRate(), psx::frame::kNtscFieldRate);
    EXPECT_TRUE(timing.advanceDisplayFields({1, 1}, kNtsc));
    EXPECT_EQ(timing.emulatedCpuTicks(), 566'206u);
    // With no game to set a mode, the field is 263 lines long.
    EXPECT_EQ(timing.hSyncTotal(), 263u);
}

}  // namespace
