#include "psx/debug/GpuPerf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

constexpr double kRefreshMs = 16.0;

// Each case: the fields owed before the second present, its interval after
// the first, and whether it is judged missed against a 16 ms refresh.
struct MissCase {
    double fields;
    double intervalMs;
    bool missed;
};

TEST(GpuPerf, APresentIsMissedWhenMoreThanHalfARefreshLate) {
    const MissCase cases[] = {
        {1, 24.0, false},                    // one field, half a refresh late
        {1, 24.5, true},  {2, 40.0, false},  // two fields owed: due two refreshes on
        {2, 40.5, true},  {0, 24.0, false},  // nothing owed: due within one refresh
        {0, 24.5, true},
    };
    for (const MissCase& c : cases) {
        GpuPerf perf;
        perf.presented(100.0, kRefreshMs);
        perf.addPendingFields(c.fields);
        perf.presented(100.0 + c.intervalMs, kRefreshMs);
        EXPECT_EQ(perf.presentedPresents, 1u) << "the first present only opens the series";
        EXPECT_EQ(perf.missedPresents, c.missed ? 1u : 0u) << c.fields << " fields, " << c.intervalMs << " ms";
        EXPECT_EQ(perf.pendingPresentedFields, 0.0) << "each present takes what it was owed";
    }
}

TEST(GpuPerf, AnUnknownRefreshKeepsTheLastOneAndNoneJudgesNothing) {
    GpuPerf perf;
    perf.presented(0.0, 0.0);
    perf.presented(100.0, 0.0);
    EXPECT_EQ(perf.missedPresents, 0u) << "no refresh known yet";
    perf.presented(116.0, kRefreshMs);
    perf.presented(200.0, 0.0);
    EXPECT_EQ(perf.presentedPresents, 3u);
    EXPECT_EQ(perf.judgedPresents, 2u);
    EXPECT_EQ(perf.missedPresents, 1u) << "the 16 ms refresh stays in force";
}

// A run that never learnt the refresh rate (a virtual display reports none)
// says it judged nothing instead of claiming no present was missed.
TEST(GpuPerf, TheReportSaysWhenNothingWasJudged) {
    GpuPerf unknown;
    GpuPerf known;
    for (const double atMs : {0.0, 100.0, 200.0}) {
        unknown.presented(atMs, 0.0);
        known.presented(atMs, kRefreshMs);
    }
    const std::vector<std::string> lines = testsupport::captureLines("", [&] {
        unknown.report();
        known.report();
        GpuPerf().report();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[perf] presents: planned=0 presented=2 missed: not judged (no refresh rate)",
                         "[perf] presents: planned=0 presented=2 missed=2",
                         "[perf] presents: planned=0 presented=0 missed=0",
                     }));
}

}  // namespace
