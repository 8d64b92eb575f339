/*
 * Checks GpuPerf's judgement of presents and pacing: when an interval between presents counts as
 * missed, how runs of misses and an unknown refresh are kept, how far the shown logic position
 * moves per vblank, the run-end playcheck lines, and phase metering that only happens with the
 * perf channel on. Times come from at(), milliseconds past the steady clock's epoch, and
 * GpuPerfProbe supplies the further counts checked.
 */
#include "psx/debug/GpuPerf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "keplin/log.h"
#include "psx/present/PresentNote.h"
#include "support/gpu_perf_probe.h"
#include "support/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRefreshMs = 16.67;

// Builds the time in double milliseconds before casting to the clock's duration, so values such as
// 25.01 keep their fraction.
Clock::time_point at(double ms) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

psx::present::PresentNote showing(std::optional<std::uint64_t> shown) {
    psx::present::PresentNote note;
    note.shown = shown;
    return note;
}

TEST(GpuPerf, APresentIsMissedWhenMoreThanHalfARefreshPastItsSpan) {
    // An interval is missed once it exceeds the owed span plus half a refresh, where the span is
    // the owed fields but never under one: 2 fields allow 2.5 x 16.67 = 41.675 ms, while 0, 0.5 or
    // 1 field all allow 25.005 ms.
    const struct {
        double fields;  // owed before the second present
        double intervalMs;
        bool missed;
    } cases[] = {
        {2, 41.0, false},     // 2.5 x 16.67 = 41.675 ms
        {2, 42.0, true},      //
        {0, 25.0, false},     // nothing owed: 1.5 x 16.67 = 25.005 ms
        {0, 25.01, true},     //
        {1, 25.0, false},     //
        {0.5, 16.67, false},  // a half-field span still allows one refresh
    };
    for (const auto& c : cases) {
        GpuPerf perf;
        perf.presented(at(100.0), kRefreshMs);
        perf.addPendingFields(c.fields);
        perf.presented(at(100.0 + c.intervalMs), kRefreshMs);
        EXPECT_EQ(perf.presents(), 1u) << "the first present records no interval";
        EXPECT_EQ(GpuPerfProbe{perf}.intervalCount(), 1u);
        EXPECT_EQ(perf.misses(), c.missed ? 1u : 0u) << c.fields << " fields, " << c.intervalMs << " ms";
        EXPECT_EQ(GpuPerfProbe{perf}.expectedSpan(), 0.0) << "each present takes what it was owed";
    }
}

TEST(GpuPerf, MissRunsAndAnUnknownRefreshThatKeepsTheLastOne) {
    GpuPerf perf;
    // With refresh 0 and none known yet, the first interval is not judged; the refresh given at
    // 200 ms then holds through the later zeros, so intervals of 100, 100, 100, 16 and 100 ms
    // against a 25.005 ms limit give four misses, a longest run of three and a current run of one.
    perf.presented(at(0), 0);
    perf.presented(at(100), 0);
    EXPECT_EQ(perf.misses(), 0u) << "no refresh known yet judges nothing";
    for (const double ms : {200.0, 300.0, 400.0, 416.0, 516.0}) {
        perf.presented(at(ms), ms == 200.0 ? kRefreshMs : 0.0);
    }
    // presents counts intervals, one per present after the first, so seven presents give six.
    EXPECT_EQ(perf.presents(), 6u);
    EXPECT_EQ(perf.misses(), 4u) << "the 16.67 ms refresh stays in force";
    EXPECT_EQ(GpuPerfProbe{perf}.longestMissRun(), 3u);
    EXPECT_EQ(GpuPerfProbe{perf}.missRun(), 1u);
}

TEST(GpuPerf, TheCadenceCountsHowFarTheShownStateMovesPerVblank) {
    GpuPerf perf;
    const double field = 1000.0 / 60;
    perf.planned(showing(10), field);  // starts the series
    perf.addPendingFields(2);
    perf.planned(showing(11), field);  // two vblanks showed record 10
    perf.addPendingFields(1);
    perf.planned(showing(std::nullopt), field);  // one vblank showed 11
    perf.addPendingFields(1);
    perf.planned(showing(13), field);  // one vblank showed an unknown position
    perf.addPendingFields(1);
    perf.planned(showing(14), field);
    // Five plans were made, and the vblanks are the fields added between them: 2 + 1 + 1 + 1 = 5.
    EXPECT_EQ(GpuPerfProbe{perf}.plannedPresents(), 5u);
    EXPECT_EQ(GpuPerfProbe{perf}.vblanks(), 5u);
    EXPECT_EQ(GpuPerfProbe{perf}.steps(), (std::vector<std::pair<int, std::uint64_t>>{{0, 1}, {100, 1}}));
    EXPECT_EQ(GpuPerfProbe{perf}.unknownSteps(), 2u) << "into the unknown position and out of it";
}

// A gap of a trillion logic frames must land on the bound of an int, not
// on whatever an out-of-range conversion yields.
TEST(GpuPerf, AHugeCadenceStepIsHeldAtItsBound) {
    GpuPerf perf;
    // The logic position jumps up by a trillion and then back down, steps far outside an int that
    // land on INT_MAX and INT_MIN.
    perf.planned(showing(0), 1000.0 / 60);
    perf.addPendingFields(1);
    perf.planned(showing(1'000'000'000'000ull), 1000.0 / 60);
    perf.addPendingFields(1);
    perf.planned(showing(0), 1000.0 / 60);
    perf.addPendingFields(1);
    perf.planned(showing(0), 1000.0 / 60);
    EXPECT_EQ(GpuPerfProbe{perf}.steps(), (std::vector<std::pair<int, std::uint64_t>>{{INT_MIN, 1}, {INT_MAX, 1}}));
}

TEST(GpuPerf, TheRunEndReportOnPlaycheck) {
    GpuPerf perf;
    perf.planned(showing(1), 1000.0 / 60);
    perf.addPendingFields(2);
    perf.planned(showing(2), 1000.0 / 60);
    // Intervals of 20 and 40 ms against the 25.005 ms limit of a 16.67 ms refresh give one miss in
    // two, the 50.00% in the report.
    perf.presented(at(0), kRefreshMs);
    perf.presented(at(20), kRefreshMs);
    perf.presented(at(60), kRefreshMs);
    const std::vector<std::string> lines = testsupport::captureLines("", [&] { perf.report(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[playcheck] presents: intervals=2 p50=20.25ms p99=40.25ms worst=40.00ms vsync=16.67ms "
                         "missed=1 (50.00%) longest_miss_run=1 beyond_range=0",
                         "[playcheck] cadence: vblanks=2 planned_presents=2 unknown=0 logic ticks advanced per 60.00 "
                         "Hz vblank: 0.00x1",
                     }));
}

TEST(GpuPerf, PhasesAreChargedOnlyWhileThePerfChannelIsOn) {
    GpuPerf off;
    // With no channel on, frame and phase calls record nothing, so even an end naming the wrong
    // phase passes.
    keplin::enable_channels("");
    off.frameBegin();
    off.phaseBegin(GpuPerf::Phase::audio);
    off.phaseEnd(GpuPerf::Phase::present);  // would abort while on
    off.frameEnd();
    EXPECT_EQ(GpuPerfProbe{off}.framesMetered(), 0u);

    keplin::enable_channels("perf");
    GpuPerf perf;
    const std::vector<std::string> lines = testsupport::captureLines("perf", [&] {
        perf.frameBegin();
        {
            // The two scopes close in reverse order, replay then present, which keeps the nesting
            // valid.
            const GpuPerf::PhaseScope present(&perf, GpuPerf::Phase::present);
            const GpuPerf::PhaseScope replay(&perf, GpuPerf::Phase::replay);
        }
        perf.markPre();
        perf.frameEnd();
        perf.presentWork({.draws = 3, .triangles = 2000});
    });
    // Turns channels back off so the process-wide setting does not carry into later tests.
    keplin::enable_channels("");
    EXPECT_EQ(GpuPerfProbe{perf}.framesMetered(), 1u);
    EXPECT_EQ(GpuPerfProbe{perf}.framesInHistogram(), 1u);
    ASSERT_EQ(lines.size(), 2u);
    // One line per metered frame at frameEnd, then one for the present work reported after it.
    EXPECT_TRUE(lines[0].starts_with("[perf] frame 1 ")) << lines[0];
    EXPECT_EQ(lines[1],
              "[perf] present gpu: draws=3 binds=0 passes=0 copies=0 triangles=2000 pixels=0 copy-pixels=0 "
              "upload-bytes=0");
    EXPECT_EQ(GpuPerfProbe{perf}.gpuHistogram(4).sum(), 2000u);
}

}  // namespace
