// What pacing costs and how well it keeps time: the pacer's planning cost per
// present without sleeping (and that it allocates nothing), then 600 paced
// presents at the NTSC field rate on the real clock with how late each one
// woke up after its deadline. The machine's load decides the second figure:
// run it on an idle machine and again during a parallel build.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/allocation_count.h"
#include "psx/frame/FramePacer.h"
#include "psx/frame/PaceClock.h"
#include "support/null_runtime.h"

namespace {

constexpr int kRounds = 5;
constexpr int kCalls = 1'000'000;
constexpr int kPacedPresents = 600;

// The best of several rounds of `calls` calls of `body`, in ns per call.
template <class Body>
double bestNanosecondsPerCall(int calls, Body&& body) {
    double best = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            body(i);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / calls);
    }
    return best;
}

void planningCost() {
    psx::frame::FramePacer planner;
    const double plan = bestNanosecondsPerCall(kCalls, [&](int i) {
        const psx::frame::PaceInputs inputs{.fields = 2, .presents = 2, .rateMilliHz = 59'817, .nowMs = i * 8.0};
        const psx::frame::PacePlan planned = planner.plan(inputs);
        asm volatile("" : : "r"(planned.deadlineMs));
    });

    auto game = testsupport::makeGame();
    const std::uint64_t allocationsBefore = bench::allocationCount();
    const double deadline = bestNanosecondsPerCall(kCalls, [&](int) {
        const std::optional<double> due = game->pacer.presentedFieldsDeadline(game->core, {2, 2});
        asm volatile("" : : "r"(due.value_or(0)));
    });
    const std::uint64_t allocations = bench::allocationCount() - allocationsBefore;
    std::printf("pacer plan:                      %7.1f ns per present\n", plan);
    std::printf("pacer deadline (clock, no sleep): %6.1f ns per present, %llu allocations in %d calls\n", deadline,
                static_cast<unsigned long long>(allocations), kRounds * kCalls);
}

void pacedLateness() {
    auto game = testsupport::makeGame();
    psx::frame::PaceClock& clock = psx::frame::paceClock();
    std::vector<double> lateUs;
    lateUs.reserve(kPacedPresents);
    int resyncs = 0;
    std::optional<double> previous;
    const double intervalMs = 1'000'000.0 / 59'817;
    for (int i = 0; i < kPacedPresents; ++i) {
        const std::optional<double> due = game->pacer.presentedFieldsDeadline(game->core, {1, 1});
        if (!due) {
            std::printf("paced presents: pacing is off (ORVANTA_NOPACE)\n");
            return;
        }
        if (previous && *due - *previous > 1.5 * intervalMs) {
            ++resyncs;
        }
        previous = due;
        psx::frame::FramePacer::wait(due);
        lateUs.push_back((clock.nowMs() - *due) * 1000.0);
    }
    std::sort(lateUs.begin(), lateUs.end());
    const auto at = [&](double p) { return lateUs[static_cast<std::size_t>(p * (lateUs.size() - 1))]; };
    std::printf("%d paced presents at 59.817 Hz: lateness p50 %.1f us, p99 %.1f us, max %.1f us, %d resyncs\n",
                kPacedPresents, at(0.5), at(0.99), lateUs.back(), resyncs);
    std::fflush(stdout);
}

}  // namespace

// The figures of the second part mean little without the machine's load beside them.
void printLoadAverage() {
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        if (std::fscanf(file, "%lf", &one) == 1) {
            std::printf("load average (1 min): %.1f\n", one);
        }
        std::fclose(file);
    }
}

int main() {
    printLoadAverage();
    planningCost();
    pacedLateness();
    return 0;
}
