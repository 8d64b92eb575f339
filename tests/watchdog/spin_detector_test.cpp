/*
 * Tests the spin detector, which stops a guest that keeps the host waiting while it loops near one
 * place. sampleSpinDetector takes a sample (pc, whether the host is waiting, ticks) and limits
 * (ticks per window, windows in a row). It updates the state it is given and returns true when
 * enough waiting windows have run back to back. The stop path, spinFault, is run in a child
 * process and must exit with 137 and print its report.
 */
#include "psx/platform/spin_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace {

using psx::platform::sampleSpinDetector;
using psx::platform::SpinDetectorState;
using psx::platform::SpinLimits;

TEST(SpinDetector, StopsAfterConsecutiveWaitingWindowsNearOnePlace) {
    struct Step {
        unsigned pc;
        bool waiting;
        unsigned ticks;
        bool stop;
        int runs;
    };
    // Limits (100, 3): a window completes every 100 ticks.
    const Step steps[] = {
        {0x80010000, true, 60, false, 0},    // window not complete yet
        {0x80010010, true, 40, false, 1},    // first waiting window anchors here
        {0x80010020, true, 100, false, 2},   // same 512 KiB
        {0x80010030, false, 100, false, 0},  // the host is not waiting: the count starts over
        {0x80010040, true, 100, false, 1},  {0x80090000, true, 100, false, 1},  // another region: new anchor
        {0x80090100, true, 100, false, 2},  {0x80090200, true, 250, true, 3},   // third window in a row
    };
    // A single state runs through every sample. runs counts the complete waiting windows in a row
    // and reaches the limit of 3 only at the last sample. There a 250-tick sample still adds just
    // one window.
    SpinDetectorState state;
    for (const Step& step : steps) {
        EXPECT_EQ(sampleSpinDetector(state, {step.pc, step.waiting, step.ticks}, {100, 3}), step.stop)
            << std::hex << step.pc;
        EXPECT_EQ(state.runs, step.runs) << std::hex << step.pc;
    }
}

TEST(SpinDetector, ZeroLimitsDisableIt) {
    SpinDetectorState state;
    // A zero window length, a zero count and a negative count each disable the detector. Ten
    // waiting samples of 1000 ticks never stop it.
    for (const SpinLimits limits : {SpinLimits{0, 3}, SpinLimits{100, 0}, SpinLimits{100, -1}}) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(sampleSpinDetector(state, {0x80010000, true, 1000}, limits));
        }
    }
    // The same state, now with a count of 1, stops on its first waiting sample.
    EXPECT_TRUE(sampleSpinDetector(state, {0x80010000, true, 1000}, {100, 1}));
}

// 8000000 * 48 = 384000000, the instruction count that the message prints after "~".
KEPLIN_SCENARIO(spin_fault) { psx::platform::spinFault(0x80010000, 0x80010040, 8000000ull * 48); }

TEST(SpinDetector, TheFaultReportsAndExits137) {
    const auto child = testsupport::run_scenario("spin_fault");
    EXPECT_EQ(child.exit_code, 137);
    EXPECT_NE(child.err.find("[spin:error] FATAL: guest burned instruction time without yielding to the host — likely "
                             "polling an unmodeled device/status; anchor pc=0x80010000, last pc=0x80010040, "
                             "~384000000 instructions"),
              std::string::npos)
        << child.err;
    // The report must also carry a host backtrace line.
    EXPECT_NE(child.err.find("[spin:error] host backtrace: "), std::string::npos) << child.err;
}

}  // namespace
