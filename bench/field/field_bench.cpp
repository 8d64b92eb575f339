// The CPU side of one busy field, stage by stage: the GP0 stream of a 3D
// scene (about 41,000 words and 4,800 primitives) sent through the GPU
// device and its record tap by uploads and a linked-list DMA over an
// ordering table; the field's record sealed; planned at scale 2; judged by
// the ownership verdict against the previous field's record; and presented
// by the frame presenter on its judged path, with no window. Two fields that
// differ a little take turns, as a title's consecutive fields do. Prints the
// best and the median milliseconds of each stage and of the whole, and the
// heap allocations per field once warm. The GPU model draws on a thread of
// its own: the drawing still under way once the other stages are done is a
// stage of its own, so the total is the field's whole time on its thread.
// Goal: under 4 ms in total on an idle machine, nothing allocated.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "field/BusyField.h"
#include "frame/UnpacedRuntime.h"
#include "frame/allocation_count.h"
#include "psx/frame/FramePresenter.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/present/owners/OwnershipVerdict.h"
#include "psx/present/record/FrameRecord.h"
#include "support/idle_render_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmFields = 8;
constexpr int kMeasuredFields = 40;
constexpr int kScale = 2;
// A title drawing at half the field rate: each record is shown for two
// display fields, the first of them an in-between the verdict judges.
constexpr int kDisplayFieldsPerRecord = 2;

enum class Stage {
    device,
    seal,
    plan,
    verdict,
    presenter,
    drawing,
};
constexpr std::size_t kStages = 6;

const char* stageName(Stage stage) {
    switch (stage) {
        case Stage::device:
            return "device and tap";
        case Stage::seal:
            return "seal";
        case Stage::plan:
            return "plan at scale 2";
        case Stage::verdict:
            return "verdict alone";
        case Stage::presenter:
            return "presenter";
        case Stage::drawing:
            return "waiting for drawing";
    }
    return "?";
}

// The presenter's judged path judges the pair itself: the verdict's own line
// shows that share and is left out of the total.
bool counted(Stage stage) { return stage != Stage::verdict; }

struct FieldCost {
    std::array<double, kStages> milliseconds{};
    std::array<std::uint64_t, kStages> allocations{};

    double total() const {
        double sum = 0;
        for (std::size_t i = 0; i < kStages; ++i) {
            sum += counted(static_cast<Stage>(i)) ? milliseconds[i] : 0;
        }
        return sum;
    }
    std::uint64_t allocated() const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < kStages; ++i) {
            sum += counted(static_cast<Stage>(i)) ? allocations[i] : 0;
        }
        return sum;
    }
};

// Times consecutive stages of one field and counts what each allocates.
class StageClock {
public:
    explicit StageClock(FieldCost& cost) : cost_(cost) {}
    void lap(Stage stage) {
        const Clock::time_point now = Clock::now();
        const std::uint64_t allocations = bench::allocationCount();
        const auto index = static_cast<std::size_t>(stage);
        cost_.milliseconds[index] = std::chrono::duration<double, std::milli>(now - start_).count();
        cost_.allocations[index] = allocations - allocations_;
        start_ = Clock::now();
        allocations_ = bench::allocationCount();
    }

private:
    FieldCost& cost_;
    Clock::time_point start_ = Clock::now();
    std::uint64_t allocations_ = bench::allocationCount();
};

struct Machine {
    bench::UnpacedRuntime runtime;
    testsupport::IdleRenderState render;
    std::unique_ptr<Game> game;
    psx::gpu::RecordPlanner planner;
    std::optional<psx::gpu::RecordReadBack> readBack;
    psx::present::OwnershipVerdict verdict;
    const psx::present::FrameRecord* previous = nullptr;
    std::size_t entries = 0;
    std::size_t quads = 0;
};

FieldCost runField(Machine& machine, const field_bench::BusyField& field) {
    Core& core = machine.game->core;
    psx::frame::FramePresenter& presenter = machine.game->framePresenter;
    FieldCost cost;
    StageClock clock(cost);
    field_bench::sendField(core, field);
    clock.lap(Stage::device);

    psx::present::FrameRecord& record = *presenter.freeSlot();
    core.gpu->sealRecord(record);
    clock.lap(Stage::seal);

    const psx::gpu::RecordRasterPlan& plan = machine.planner.plan(record, kScale, {}, machine.readBack, true, nullptr);
    machine.readBack = plan.readBack;
    machine.quads = plan.quads[0].size();
    clock.lap(Stage::plan);

    if (machine.previous != nullptr) {
        machine.verdict.judge(*machine.previous, record, core.ownerLedger);
    }
    clock.lap(Stage::verdict);

    presenter.commitSealed(core, record, kDisplayFieldsPerRecord);
    machine.game->displayPresenter.finishShow();
    clock.lap(Stage::presenter);

    // The GPU model draws on its own thread while the stages above go on;
    // what of the field's drawing is left when they are done is waited for
    // here (as the first read of VRAM would), so the total holds all the
    // drawing the field caused.
    core.gpu->vram();
    clock.lap(Stage::drawing);

    machine.previous = &record;
    machine.entries = record.entries.size();
    return cost;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printLine(const char* name, std::vector<double> milliseconds, double allocations) {
    const double best = *std::min_element(milliseconds.begin(), milliseconds.end());
    std::printf("  %-20s %8.3f %8.3f   %8.1f\n", name, best, median(std::move(milliseconds)), allocations);
}

void report(const std::vector<FieldCost>& costs) {
    std::printf("  %-20s %8s %8s   %8s\n", "stage", "best ms", "median", "allocs/field");
    const auto fields = static_cast<double>(costs.size());
    for (std::size_t i = 0; i < kStages; ++i) {
        std::vector<double> milliseconds;
        std::uint64_t stageAllocations = 0;
        for (const FieldCost& cost : costs) {
            milliseconds.push_back(cost.milliseconds[i]);
            stageAllocations += cost.allocations[i];
        }
        printLine(stageName(static_cast<Stage>(i)), std::move(milliseconds),
                  static_cast<double>(stageAllocations) / fields);
    }
    std::vector<double> totals;
    std::uint64_t allocations = 0;
    for (const FieldCost& cost : costs) {
        totals.push_back(cost.total());
        allocations += cost.allocated();
    }
    printLine("total", std::move(totals), static_cast<double>(allocations) / fields);
}

}  // namespace

int main() {
    Machine machine;
    machine.game = std::make_unique<Game>(machine.runtime);
    Game& game = *machine.game;
    game.displayPresenter.setRenderState(&machine.render);
    game.mods.fps60 = 1;
    field_bench::prepareMachine(game.core);
    const std::array<field_bench::BusyField, 2> fields = {field_bench::writeField(game.core, 0),
                                                          field_bench::writeField(game.core, 1)};

    std::vector<std::uint64_t> warmAllocations;
    std::vector<FieldCost> costs;
    for (int n = 0; n < kWarmFields + kMeasuredFields; ++n) {
        const FieldCost cost = runField(machine, fields[static_cast<std::size_t>(n % 2)]);
        if (n >= kWarmFields) {
            costs.push_back(cost);
        } else if (n > 0) {
            warmAllocations.push_back(cost.allocated());
        }
    }

    const psx::frame::FramePresenter::Stats& stats = game.framePresenter.stats();
    std::printf(
        "busy field: %zu GP0 words, %zu primitives, %zu uploads; %zu record entries, %zu quads at scale %d; the "
        "presenter judged %llu of %llu records\n",
        fields[0].words, fields[0].primitives, fields[0].uploads.size(), machine.entries, machine.quads, kScale,
        static_cast<unsigned long long>(stats.inBetweens), static_cast<unsigned long long>(stats.presents));
    std::printf("per field, %d fields after %d warm ones (goal: total under 4 ms, nothing allocated)\n",
                kMeasuredFields, kWarmFields);
    report(costs);
    std::printf("  (the presenter's judged path runs the verdict itself: its line is not added to the total)\n");
    std::printf("  allocations in warm fields 2 to %d:", kWarmFields);
    for (const std::uint64_t count : warmAllocations) {
        std::printf(" %llu", static_cast<unsigned long long>(count));
    }
    std::printf("\n");
    return 0;
}
