// Milliseconds the record planner takes per frame record of 1k, 5k and 20k
// primitives at scale 1 and 4, with a title's mix: small Gouraud and
// textured triangles and quads, sprites, a few lines, fills and uploads.
// Times are the planning thread's CPU time, so a loaded machine's waits do
// not count.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "TitleMixRecord.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/present/record/FrameRecord.h"

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int kRounds = 7;

double bestMilliseconds(psx::gpu::RecordPlanner& planner, const psx::present::FrameRecord& record, int scale) {
    double best = 1e9;
    std::size_t quads = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double start = threadMilliseconds();
        const psx::gpu::RecordRasterPlan& plan = planner.plan(record, scale, {}, std::nullopt, false, nullptr);
        best = std::min(best, threadMilliseconds() - start);
        quads = plan.quads[0].size();
    }
    std::printf("  %6zu quads", quads);
    return best;
}

}  // namespace

int main() {
    std::printf("record planner, best of %d (goal: 5k primitives under 2.5 ms at either scale)\n", kRounds);
    psx::gpu::RecordPlanner planner;
    for (const int primitives : {1000, 5000, 20000}) {
        const psx::present::FrameRecord record = record_bench::makeRecord(primitives);
        for (const int scale : {1, 4}) {
            std::printf("%6d primitives at scale %d:", primitives, scale);
            const double ms = bestMilliseconds(planner, record, scale);
            std::printf("  %.3f ms per record\n", ms);
        }
    }
    return 0;
}
