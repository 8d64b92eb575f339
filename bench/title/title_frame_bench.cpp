// What the title's frame driver costs per display field in resident play on
// the stub title: one host field turn (input, field counters, deferred field
// service, present without building the picture, the resident update with
// its draw steps and field barrier, audio), the stub's own logging off.
// Goal: nothing allocated per field.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "frame/allocation_count.h"
#include "resident_play.h"
#include "vlm/stub_machine.h"

namespace {

constexpr int kRounds = 5;
constexpr int kStepsPerRound = 600;
constexpr int kFieldsPerStep = 2;  // resident play covers two fields per logic frame

struct Figures {
    double nsPerField = 1e18;
    double allocationsPerField = 0;
};

Figures measure() {
    vlmtest::StubMachine m;
    benchtitle::enterResidentPlay(m);
    for (int i = 0; i < benchtitle::kEntrySteps; ++i) {
        m.step();
    }

    Figures figures;
    const std::uint64_t before = bench::allocationCount();
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kStepsPerRound; ++i) {
            m.step();
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        figures.nsPerField = std::min(figures.nsPerField, elapsed.count() / (kStepsPerRound * kFieldsPerStep));
    }
    figures.allocationsPerField =
        static_cast<double>(bench::allocationCount() - before) / (kRounds * kStepsPerRound * kFieldsPerStep);
    return figures;
}

}  // namespace

int main() {
    const Figures figures = measure();
    std::printf("title frame driver in resident play on the stub, per display field (goal: nothing allocated)\n");
    std::printf("  stepFrame %9.2f us, %.2f allocations\n", figures.nsPerField / 1000.0, figures.allocationsPerField);
    return 0;
}
