/*
 * Tests frame pacing and frame-time statistics. FramePacer::plan turns field counts, presents,
 * rate and the current time into a deadline, an interval and a resync flag. Deadlines follow a
 * grid of whole intervals from the first deadline. A Game's pacer also advances emulated display
 * fields, with a fake clock standing in for time and sleep. Other tests check wait's rounding of
 * sleeps and FrameTimeHistogram's quarter-millisecond bins, overflow and percentiles.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "psx/config/config.h"
#include "psx/frame/FramePacer.h"
#include "psx/frame/FrameTimeHistogram.h"
#include "support/fake_pace_clock.h"
#include "support/gpu_perf_probe.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::frame::FramePacer;
using psx::frame::FrameTimeHistogram;
using psx::frame::PaceInputs;
using psx::frame::PacePlan;
using testsupport::captureLines;
using testsupport::FakePaceClock;
using testsupport::makeGame;
using namespace std::chrono_literals;

constexpr std::uint32_t kNtsc = 59'817;
// One NTSC field: 1,000,000 / 59,817 ≈ 16.7177 ms.
constexpr double kNtscFieldMs = 1'000'000.0 / kNtsc;

PaceInputs ntsc(std::int32_t fields, std::int32_t presents, double nowMs) {
    return {.fields = fields, .presents = presents, .rateMilliHz = kNtsc, .nowMs = nowMs};
}

std::uint64_t fieldsRun(Game& game) { return game.timing.displayField().field; }

TEST(FramePacer, TwoFieldsInTwoPresentsPlanOneFieldIntervalsFromTheFirstDeadline) {
    FramePacer pacer;
    // Two fields spread over two presents pace one field per present; the second deadline follows
    // from the first deadline, not from its own now of 1001.
    const PacePlan first = pacer.plan(ntsc(2, 2, 1000.0));
    const PacePlan second = pacer.plan(ntsc(2, 2, 1001.0));
    EXPECT_TRUE(first.paced);
    EXPECT_EQ(first.quota, 2);
    EXPECT_EQ(first.parts, 2);
    EXPECT_NEAR(first.intervalMs, 16.7177, 1e-4);
    EXPECT_DOUBLE_EQ(first.deadlineMs, 1000.0 + first.intervalMs);
    EXPECT_DOUBLE_EQ(second.deadlineMs, first.deadlineMs + first.intervalMs);
    EXPECT_DOUBLE_EQ(second.sleepMs, second.deadlineMs - 1001.0);
    EXPECT_FALSE(second.resync);
}

TEST(FramePacer, ThreeFieldsInOnePresentAdvanceEmulatedTimeByThreeFields) {
    auto game = makeGame();
    FakePaceClock clock;
    const std::int64_t pacedBefore = game->pacer.pacedFields();
    const std::optional<double> due = game->pacer.subframeDeadline(game->core, {3, 1});
    ASSERT_TRUE(due);
    // Three fields in one present give an interval of 3 × 16.7177 ≈ 50.153 ms, and the emulated
    // field counter and the paced-field count each move by 3.
    EXPECT_NEAR(*due - clock.now, 50.153, 1e-3);
    EXPECT_EQ(fieldsRun(*game), 3u);
    EXPECT_EQ(game->pacer.pacedFields() - pacedBefore, 3);
    EXPECT_DOUBLE_EQ(GpuPerfProbe{game->gpuPerf}.pendingFields(), 3.0);
    EXPECT_DOUBLE_EQ(GpuPerfProbe{game->gpuPerf}.expectedSpan(), 3.0);
}

TEST(FramePacer, LatenessWithinAnIntervalShowsAtOnceAndBeyondItResynchronises) {
    struct Case {
        const char* name;
        double lateMs;  // after the previous deadline
        int intervalsAfterPrevious;
        bool resync;
    };
    // The previous deadline is d. At d + 20 the next grid point, d + 16.72, is only 3.3 ms behind,
    // so it stands. At d + 40 it is 23.3 ms behind, more than an interval, so the pacer resyncs to
    // d + 3 × 16.72 = d + 50.15, the first grid point after now.
    for (const Case& c : {Case{"20 ms late", 20.0, 1, false}, Case{"40 ms late", 40.0, 3, true}}) {
        SCOPED_TRACE(c.name);
        auto game = makeGame();
        FakePaceClock clock;
        const double previous = *game->pacer.subframeDeadline(game->core, {1, 1});
        clock.now = previous + c.lateMs;
        std::optional<double> due;
        const std::vector<std::string> lines = captureLines("pacer", [&] {
            due = game->pacer.subframeDeadline(game->core, {1, 1});
        });
        ASSERT_TRUE(due);
        EXPECT_NEAR(*due, previous + c.intervalsAfterPrevious * kNtscFieldMs, 1e-9);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].ends_with(" RESYNC"), c.resync) << lines[0];
        FramePacer::wait(due);
        EXPECT_EQ(clock.sleeps.empty(), !c.resync) << "a late deadline that stands is shown at once";
    }
}

TEST(FramePacer, UnpacedRunsReturnNoDeadlineAndNeverSleepButStillAdvanceTime) {
    // ORVANTA_NOPACE turns pacing off; the two calls of two fields each still move emulated time
    // by 4 fields, while the paced-field count stays 0.
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_NOPACE", "1"));
    auto game = makeGame();
    FakePaceClock clock;
    game->pacer.paceSubframeFields(game->core, {2, 1});
    EXPECT_FALSE(game->pacer.subframeDeadline(game->core, {2, 1}));
    psx::config::clear_runtime("ORVANTA_NOPACE");
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(fieldsRun(*game), 4u);
    EXPECT_EQ(game->pacer.pacedFields(), 0);
}

TEST(FramePacer, AMissingFieldCountPacesOneFieldAndWarnsOnce) {
    FramePacer pacer;
    PacePlan plan;
    const std::vector<std::string> lines = captureLines("", [&] {
        // Field counts of 0 and -2 both count as missing: each paces one field, and the two calls
        // together log the warning once.
        plan = pacer.plan(ntsc(0, 1, 1000.0));
        pacer.plan(ntsc(-2, 1, 1001.0));
    });
    EXPECT_TRUE(plan.defaultedFields);
    EXPECT_EQ(plan.quota, 1);
    EXPECT_DOUBLE_EQ(plan.intervalMs, kNtscFieldMs);
    EXPECT_EQ(lines,
              std::vector<std::string>{"[gpu:warn] no guest field count: pacing 1 display field per call; the title's "
                                       "frame driver must pass its cadence"});
}

TEST(FramePacer, NoFieldRateWarnsOnceAndNeitherPacesNorAdvancesTime) {
    auto game = makeGame();
    FakePaceClock clock;
    // A rate of 0 gives no deadline and no field advance, and two calls log the warning once.
    const PaceInputs noRate{.fields = 1, .presents = 1, .rateMilliHz = 0};
    std::optional<double> first;
    const std::vector<std::string> lines = captureLines("", [&] {
        first = game->pacer.deadline(game->core, noRate, true);
        game->pacer.deadline(game->core, noRate, true);
    });
    EXPECT_FALSE(first);
    EXPECT_EQ(fieldsRun(*game), 0u);
    EXPECT_EQ(lines, std::vector<std::string>{"[gpu:warn] no display field rate: not pacing"});
}

TEST(FramePacer, AnUnpacedStretchResynchronisesToTheFirstIntervalAfterNow) {
    FramePacer pacer;
    const double first = pacer.plan(ntsc(1, 1, 1000.0)).deadlineMs;
    PaceInputs unpaced = ntsc(1, 1, 1100.0);
    unpaced.unpaced = true;
    pacer.plan(unpaced);
    // Back from the unpaced stretch, the first deadline of 1016.7177 plus whole intervals reaches
    // 1100.31 at k = 5, the first grid point past 1100; the fmod check shows the grid was kept.
    const PacePlan back = pacer.plan(ntsc(1, 1, 1100.0));
    EXPECT_TRUE(back.resync);
    EXPECT_GT(back.deadlineMs, 1100.0);
    EXPECT_LE(back.deadlineMs - 1100.0, back.intervalMs);
    EXPECT_NEAR(std::fmod(back.deadlineMs - first, back.intervalMs), 0.0, 1e-6);
}

TEST(FramePacer, WaitSleepsToTheDeadlineRoundedUpToWholeNanosecondsOnlyWhenItLiesAhead) {
    FakePaceClock clock(0.0);
    FramePacer::wait(std::nullopt);
    FramePacer::wait(-5.0);
    // No deadline, a deadline in the past and a deadline equal to now all skip the sleep.
    FramePacer::wait(0.0);
    EXPECT_TRUE(clock.sleeps.empty());
    // 1.5 ns ahead is rounded up to a 2 ns sleep.
    FramePacer::wait(0.0000015);  // 1.5 ns ahead
    clock.now = 0.0;
    FramePacer::wait(4.0);
    clock.now = 0.0;
    // 1e13 ms is 1e19 ns, more than the int64 maximum of about 9.22e18, so the sleep is clamped to
    // that maximum.
    FramePacer::wait(1e13);  // past what fits an i64 of nanoseconds
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{
                                2ns, 4'000'000ns, std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max())}));
}

TEST(FrameTimeHistogram, BinsQuarterMillisecondsUpTo128AndOverflowsBeyond) {
    FrameTimeHistogram histogram;
    // -3.0 falls into bin 0, 127.9 × 4 = 511.6 falls into bin 511, and 128.0 is the first value
    // that overflows; the expected mean shows the negative sample adding 0 to the sum.
    histogram.add(-3.0);
    histogram.add(127.9);
    histogram.add(128.0);
    EXPECT_EQ(histogram.bins()[0], 1u);
    EXPECT_EQ(histogram.bins()[511], 1u);
    EXPECT_EQ(histogram.overflow(), 1u);
    EXPECT_EQ(histogram.count(), 3u);
    EXPECT_DOUBLE_EQ(histogram.max(), 128.0);
    EXPECT_DOUBLE_EQ(histogram.meanMs(), (127.9 + 128.0) / 3);
}

TEST(FrameTimeHistogram, PercentilesAreUpperBinEdgesOrTheLongestTimeBeyondTheBins) {
    FrameTimeHistogram empty;
    EXPECT_EQ(empty.percentileMs(0.5), 0.0);
    EXPECT_EQ(empty.meanMs(), 0.0);

    FrameTimeHistogram three;
    for (double ms : {10.0, 20.0, 30.0}) {
        three.add(ms);
    }
    // A percentile reports the upper edge of its bin: 20 ms is bin 80, whose edge is 20.25; an
    // empty histogram reports 0, and a time beyond the bins reports the largest time seen.
    EXPECT_DOUBLE_EQ(three.percentileMs(0.5), 20.25);
    EXPECT_DOUBLE_EQ(three.percentileMs(1.0), 30.25);
    EXPECT_DOUBLE_EQ(three.percentileMs(0.0), 10.25) << "the first non-empty bin";
    EXPECT_DOUBLE_EQ(three.percentileMs(7.0), 30.25) << "p is clamped";

    FrameTimeHistogram beyond;
    beyond.add(200.0);
    EXPECT_DOUBLE_EQ(beyond.percentileMs(0.9), 200.0);
}

}  // namespace
