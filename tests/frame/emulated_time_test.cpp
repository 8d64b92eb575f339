/*
 * Tests the emulated clock, which keeps time as CPU ticks in 32.32 fixed point. A display field
 * lasts L = K / rate in millihertz, rounded up to the nearest 2⁻³² tick. advanceDisplayFields
 * moves both the field boundary and now, and it snaps to the field grid when the guest has already
 * run past the wait. The tests cover whole-tick conversions, zero arguments, half-field parts,
 * horizontal-sync counts and the absence of drift over many fields.
 */
#include <gtest/gtest.h>

#include "psx/frame/DisplayFieldRate.h"
#include "psx/frame/EmulatedTime.h"

using psx::frame::displayFieldCpuTicks;
using psx::frame::EmulatedTime;
using psx::frame::u128;

namespace {

constexpr unsigned kNtsc = 59817;
constexpr unsigned kPal = 49746;
// K is 33,868,800,000 as a 32.32 value; divided by 59,817 mHz it gives one NTSC field as
// 566,206.93 ticks, and divided by 49,746 it gives one PAL field as 680,834.64.
constexpr u128 kK = u128{33'868'800'000ull} << 32;
const u128 kNtscField = kK / kNtsc + 1;  // ceil: K is not a multiple of 59817

TEST(EmulatedTime, RatesInMilliHertz) {
    EXPECT_EQ(psx::frame::kNtscFieldRate.milliHz(), kNtsc);
    EXPECT_EQ(psx::frame::kPalFieldRate.milliHz(), kPal);
    EXPECT_EQ(psx::frame::kNtscFieldRate.linesPerField(), 263u);
    EXPECT_EQ(psx::frame::kPalFieldRate.linesPerField(), 314u);
}

TEST(EmulatedTime, DisplayFieldTicks) {
    struct Case {
        unsigned fields, parts, mHz;
        psx::frame::CpuTicks ticks;
    };
    // Results are truncated to whole ticks: one NTSC field is 566,206.93 → 566,206, two fields
    // 1,132,413.86 → 1,132,413, half a field 283,103.47 → 283,103; a zero field count, part count
    // or rate gives 0.
    const Case cases[] = {
        {1, 1, kNtsc, 566'206},
        {2, 1, kNtsc, 1'132'413},
        {1, 2, kNtsc, 283'103},
        {1, 1, kPal, 680'834},
        {2, 1, kPal, 1'361'669},
        {1, 2, kPal, 340'417},
        {0, 1, kNtsc, 0},
        {1, 0, kNtsc, 0},
        {1, 1, 0, 0},
        {0xFFFFFFFF, 1, 1, 0xFFFFFFFFull * 33'868'800'000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayFieldCpuTicks(c.fields, c.parts, c.mHz), c.ticks)
            << c.fields << "/" << c.parts << " at " << c.mHz;
    }
}

TEST(EmulatedTime, InstructionsAndAdvanceTo) {
    EmulatedTime time;
    time.advanceInstructions(100);
    EXPECT_EQ(time.nowTicks(), 100u);
    // now() is the full 32.32 value, and nowTicks() is its integer part.
    EXPECT_EQ(time.now(), u128{100} << 32);
    // advanceTo only moves the clock forward: 50 is behind 100, so nothing changes.
    time.advanceTo(50);
    EXPECT_EQ(time.nowTicks(), 100u);
    time.advanceTo(250);
    EXPECT_EQ(time.nowTicks(), 250u);
}

TEST(EmulatedTime, WholeFieldStepsFromZero) {
    EmulatedTime time;
    ASSERT_TRUE(time.advanceDisplayFields(1, 1, kNtsc));
    EXPECT_EQ(time.boundary(), kNtscField);
    EXPECT_EQ(time.now(), kNtscField);
    // The clock sits at L, and its integer part is 566,206 ticks.
    EXPECT_EQ(time.nowTicks(), 566'206u);
    EXPECT_EQ(time.fieldsSinceBoundary(kNtsc), 0u);
    // From now = L to the next field at 2L is 566,206.93 ticks, rounded up to 566,207.
    EXPECT_EQ(time.ticksToNextField(kNtsc), 566'207u);
    ASSERT_TRUE(time.advanceDisplayFields(1, 1, kNtsc));
    EXPECT_EQ(time.boundary(), 2 * kNtscField);
    EXPECT_EQ(time.now(), 2 * kNtscField);
}

TEST(EmulatedTime, StepsWithZeroArgumentsChangeNothing) {
    EmulatedTime time;
    time.advanceInstructions(7);
    // A zero in any argument returns false without moving now or the boundary, and the end tick of
    // the wait has no value.
    EXPECT_FALSE(time.advanceDisplayFields(0, 1, kNtsc));
    EXPECT_FALSE(time.advanceDisplayFields(1, 0, kNtsc));
    EXPECT_FALSE(time.advanceDisplayFields(1, 1, 0));
    EXPECT_FALSE(time.displayWaitEndTicks(1, 1, 0).has_value());
    EXPECT_EQ(time.nowTicks(), 7u);
    EXPECT_EQ(time.boundary(), 0u);
}

TEST(EmulatedTime, HalfFieldParts) {
    EmulatedTime time;
    ASSERT_TRUE(time.advanceDisplayFields(1, 2, kNtsc));
    EXPECT_EQ(time.boundary(), kK / (2 * kNtsc) + 1);  // half a field, rounded up in 32.32
    // The end of the whole field's wait is reported as the integer tick of L, 566,206, even though
    // only its first half has run.
    ASSERT_EQ(time.displayWaitEndTicks(1, 2, kNtsc), 566'206u);
    ASSERT_TRUE(time.advanceDisplayFields(1, 2, kNtsc));
    EXPECT_EQ(time.boundary(), kNtscField);
    // The wait is complete: the next step starts a new one at the new boundary.
    EXPECT_EQ(time.planDisplayWait(1, 2, kNtsc).part, 1u);
    EXPECT_EQ(time.planDisplayWait(1, 2, kNtsc).start, kNtscField);
}

TEST(EmulatedTime, GuestThatRanPastTheWaitSnapsToTheFieldGrid) {
    EmulatedTime time;
    ASSERT_TRUE(time.advanceDisplayFields(1, 1, kNtsc));
    const u128 boundary = time.boundary();
    // now is left at B + 3.5L while the boundary stays at B.
    const u128 runPast = boundary + 3 * kNtscField + kNtscField / 2;
    time.restore(runPast, boundary);
    ASSERT_TRUE(time.advanceDisplayFields(1, 1, kNtsc));
    // C = B + L < now; now - C = 2.5L, rounded down to 2L: the wait starts at B + 2L.
    EXPECT_EQ(time.boundary(), boundary + 3 * kNtscField);
    // The boundary is still behind now, so the step leaves now where the guest left it.
    EXPECT_EQ(time.now(), runPast);
}

TEST(EmulatedTime, HorizontalSyncs) {
    EmulatedTime ntsc;
    ntsc.advanceDisplayFields(1, 1, kNtsc);
    // The sync count is lines per field times whole fields: 263 after one NTSC field and 526 after
    // two.
    EXPECT_EQ(ntsc.hSyncCount(kNtsc, 263), 263u);
    ntsc.advanceDisplayFields(1, 1, kNtsc);
    EXPECT_EQ(ntsc.hSyncCount(kNtsc, 263), 526u);
    EXPECT_EQ(ntsc.hSyncsSinceBoundary(kNtsc, 263), 0u);
    ntsc.advanceInstructions(566'206 / 2);
    // Half a field is 283,103 ticks past the boundary: 263 × 283,103 / 566,206.93 = 131.49, which
    // is counted down to 131.
    EXPECT_EQ(ntsc.hSyncsSinceBoundary(kNtsc, 263), 131u);
    // A rate of zero gives no horizontal syncs at all.
    EXPECT_EQ(EmulatedTime::hSyncCountAt(ntsc.now(), 0, 263), 0u);

    EmulatedTime pal;
    pal.advanceDisplayFields(1, 1, kPal);
    EXPECT_EQ(pal.hSyncCount(kPal, 314), 314u);
}

TEST(EmulatedTime, FieldsSinceBoundaryCountsWholeFields) {
    EmulatedTime time;
    time.advanceInstructions(566'206);
    EXPECT_EQ(time.fieldsSinceBoundary(kNtsc), 0u);  // 566,206 < 566,206.93
    time.advanceInstructions(1);
    EXPECT_EQ(time.fieldsSinceBoundary(kNtsc), 1u);
    EXPECT_EQ(time.fieldsSinceBoundary(0), 0u);
    EXPECT_EQ(time.ticksToNextField(kNtsc), 566'207u);  // 2L - 566,207 = 566,206.86
}

// 10 × 3600 × 60 = 2,160,000 steps; each step must add exactly L in 32.32, so rounding does not
// build up over the run.
TEST(EmulatedTime, ClockStaysExactAfterHoursOfFields) {
    // Ten hours of NTSC fields: the boundary is exactly n fields' worth, no drift.
    EmulatedTime time;
    const unsigned fields = 10 * 3600 * 60;
    time.restore(0, 0);
    for (unsigned i = 0; i < fields; ++i) {
        time.advanceDisplayFields(1, 1, kNtsc);
    }
    EXPECT_EQ(time.boundary(), u128{fields} * kNtscField);
    EXPECT_EQ(time.hSyncCount(kNtsc, 263), std::uint64_t{fields} * 263);
}

}  // namespace
