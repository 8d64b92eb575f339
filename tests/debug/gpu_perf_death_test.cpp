/*
 * Death tests for GpuPerf's frame and phase bookkeeping: with the perf channel on, each misuse of
 * nesting aborts with a message describing it. openPhases turns the channel on, begins a frame and
 * opens the given phases outermost first, so each case needs only its one bad call.
 */
#include <gtest/gtest.h>

#include "keplin/log.h"
#include "psx/debug/GpuPerf.h"

namespace {

// A metered frame with `phases` opened in order.
void openPhases(GpuPerf& perf, std::initializer_list<GpuPerf::Phase> phases) {
    // The channel must be on first, since with it off GpuPerf meters nothing and a mismatched end
    // does not abort.
    keplin::enable_channels("perf");
    perf.frameBegin();
    for (const GpuPerf::Phase phase : phases) {
        perf.phaseBegin(phase);
    }
}

TEST(GpuPerfDeathTest, BrokenPhaseNestingAborts) {
    using Phase = GpuPerf::Phase;
    // Four open phases is the deepest allowed, so a fifth begin aborts.
    EXPECT_DEATH(
        {
            GpuPerf perf;
            openPhases(perf, {Phase::padfence, Phase::audio, Phase::gameLogic, Phase::present});
            perf.phaseBegin(Phase::replay);
        },
        "phases nest deeper than 4");
    EXPECT_DEATH(
        {
            GpuPerf perf;
            openPhases(perf, {Phase::present});
            perf.phaseEnd(Phase::audio);
        },
        "the audio phase ended while it was not the innermost open phase");
    EXPECT_DEATH(
        {
            GpuPerf perf;
            openPhases(perf, {Phase::gameLogic});
            perf.frameEnd();
        },
        "a logic frame ended inside the game-logic phase");
    EXPECT_DEATH(
        {
            GpuPerf perf;
            openPhases(perf, {Phase::replay});
            perf.frameBegin();
        },
        "a logic frame began inside the replay phase");
}

}  // namespace
