#include "psx/debug/GpuPerf.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/present/PresentNote.h"

namespace {

constexpr std::string_view kPerf = "perf";
constexpr std::string_view kPlaycheck = "playcheck";
constexpr std::uint64_t kRecheckCalls = 30;
constexpr std::uint8_t kPreSpan = 0;
constexpr std::uint8_t kOtherSpan = 6;
constexpr double kMillion = 1'000'000.0;

struct GpuCountRow {
    std::string_view name;
    std::uint64_t psx::render::GpuWork::*counter;
    double scale;
    std::string_view unit;
};

constexpr std::array<GpuCountRow, GpuPerf::kGpuCounts> kGpuCountNames{{
    {"draws", &psx::render::GpuWork::draws, 1, "draws"},
    {"pipeline binds", &psx::render::GpuWork::binds, 1, "binds"},
    {"render passes", &psx::render::GpuWork::passes, 1, "passes"},
    {"texture copies", &psx::render::GpuWork::copies, 1, "copies"},
    {"triangles", &psx::render::GpuWork::triangles, 0.001, "ktri"},
    {"pixels", &psx::render::GpuWork::pixels, 0.000001, "Mpx"},
    {"copy pixels", &psx::render::GpuWork::copyPixels, 0.000001, "Mpx"},
    {"upload", &psx::render::GpuWork::uploadBytes, 1.0 / 1024, "KiB"},
}};

// A step of the shown logic position in hundredths, rounded half away from
// zero; a gap too large for an int is held at its bound instead of
// converting out of range.
int hundredths(double step) {
    const double scaled = std::round(step * 100.0);
    return static_cast<int>(std::clamp(scaled, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

GpuPerf::GpuPerf() { steps.reserve(kReservedSteps); }

std::uint8_t GpuPerf::spanOf(Phase phase) {
    switch (phase) {
        case Phase::padfence:
            return 1;
        case Phase::audio:
            return 2;
        case Phase::present:
            return 4;
        case Phase::gameLogic:
            return 3;
        case Phase::replay:
            return 5;
        case Phase::other:
            break;
    }
    return kOtherSpan;
}

bool GpuPerf::perfOn() {
    if (recheckCountdown <= 1) {
        on = keplin::channel_on(kPerf);
        recheckCountdown = kRecheckCalls;
    } else {
        --recheckCountdown;
    }
    return on;
}

void GpuPerf::broken(std::string_view what) const { keplin::fatal(kPerf, "{}", what); }

void GpuPerf::charge() {
    if (!on) {
        return;
    }
    const std::uint64_t now = clock.now();
    spanWork[depth > 0 ? openSpans[depth - 1] : idleSpan] += now - lastCharge;
    lastCharge = now;
}

void GpuPerf::frameBegin() {
    if (!perfOn()) {
        clock.stop();
        return;
    }
    if (depth > 0) {
        broken(fmt::format("a logic frame began inside the {} phase", kSpanNames[openSpans[0]]));
    }
    clock.start();
    frameStart = lastCharge = clock.now();
    spanWork.fill(0);
    idleSpan = kPreSpan;
}

void GpuPerf::markPre() {
    if (!on) {
        return;
    }
    charge();
    idleSpan = kOtherSpan;
}

void GpuPerf::phaseBegin(Phase phase) {
    if (!on) {
        return;
    }
    if (depth == kMaxDepth) {
        broken(fmt::format("phases nest deeper than {}", kMaxDepth));
    }
    charge();
    openSpans[depth++] = spanOf(phase);
}

void GpuPerf::phaseEnd(Phase phase) {
    if (!on) {
        return;
    }
    const std::uint8_t span = spanOf(phase);
    if (depth == 0 || openSpans[depth - 1] != span) {
        broken(fmt::format("the {} phase ended while it was not the innermost open phase", kSpanNames[span]));
    }
    charge();
    --depth;
}

void GpuPerf::frameEnd() {
    if (!on) {
        return;
    }
    charge();
    if (depth > 0) {
        broken(fmt::format("a logic frame ended inside the {} phase", kSpanNames[openSpans[0]]));
    }
    for (std::size_t span = 0; span < kSpans; ++span) {
        spanHistograms[span].add(spanWork[span]);
    }
    const std::uint64_t total = lastCharge - frameStart;
    frameHistogram.add(total);
    ++framesMetered;
    const bool cpuTime = clock.unit() == keplin::perf::WorkUnit::cpu_time;
    keplin::debug(kPerf,
                  "frame {} {}: pre={} padfence={} audio={} game-logic={} present={} replay={} other={} total={}",
                  framesMetered, cpuTime ? "cpu-ns" : "insn", spanWork[0], spanWork[1], spanWork[2], spanWork[3],
                  spanWork[4], spanWork[5], spanWork[6], total);
}

void GpuPerf::presentWork(const psx::render::GpuWork& work) {
    if (!on) {
        return;
    }
    for (std::size_t row = 0; row < kGpuCounts; ++row) {
        gpuHistograms[row].add(work.*kGpuCountNames[row].counter);
    }
    keplin::debug(kPerf,
                  "present gpu: draws={} binds={} passes={} copies={} triangles={} pixels={} copy-pixels={} "
                  "upload-bytes={}",
                  work.draws, work.binds, work.passes, work.copies, work.triangles, work.pixels, work.copyPixels,
                  work.uploadBytes);
}

void GpuPerf::showVblank(std::optional<double> position) {
    ++vblanks;
    if (haveShown) {
        if (position && lastShown) {
            countStep(hundredths(*position - *lastShown));
        } else {
            ++unknownSteps;
        }
    }
    haveShown = true;
    lastShown = position;
}

void GpuPerf::countStep(int step) {
    const auto at = std::lower_bound(steps.begin(), steps.end(), step,
                                     [](const auto& counted, int value) { return counted.first < value; });
    if (at != steps.end() && at->first == step) {
        ++at->second;
    } else {
        steps.insert(at, {step, 1});
    }
}

void GpuPerf::planned(const psx::present::PresentNote& note, double fieldPeriodMs) {
    ++plannedPresents;
    std::optional<double> position;
    if (note.shown) {
        const auto shown = static_cast<double>(*note.shown);
        position =
            note.from ? static_cast<double>(*note.from) + note.t * (shown - static_cast<double>(*note.from)) : shown;
    }
    const double fields = std::exchange(pendingFields, 0.0);
    if (!seriesStarted) {
        presentClockMs = 0;
        vblankIndex = 0;
        nextVblankMs = 0;
        seriesStarted = true;
    } else {
        presentClockMs += fieldPeriodMs * fields;
        while (presentClockMs > nextVblankMs) {
            showVblank(lastPlanned);
            ++vblankIndex;
            nextVblankMs = static_cast<double>(vblankIndex) * kVblankMs;
        }
    }
    lastPlanned = position;
}

void GpuPerf::presented(std::chrono::steady_clock::time_point now, double vsyncMs) {
    const double span = std::exchange(expectedSpan, 0.0);
    if (!havePresent) {
        havePresent = true;
        lastPresent = now;
        return;
    }
    const double interval =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastPresent).count()) / kMillion;
    lastPresent = now;
    intervals.add(interval);
    ++presents;
    if (vsyncMs > 0) {
        this->vsyncMs = vsyncMs;
    }
    if (this->vsyncMs <= 0) {
        return;
    }
    const double threshold = (span > 0 ? span + 0.5 : 1.5) * this->vsyncMs;
    if (interval > threshold) {
        ++misses;
        ++missRun;
        longestMissRun = std::max(longestMissRun, missRun);
    } else {
        missRun = 0;
    }
}

void GpuPerf::restartPresentSeries() {
    havePresent = false;
    seriesStarted = false;
    haveShown = false;
    expectedSpan = 0;
    pendingFields = 0;
    vblankIndex = 0;
}

void GpuPerf::report() const {
    keplin::info(kPlaycheck,
                 "presents: intervals={} p50={:.2f}ms p99={:.2f}ms worst={:.2f}ms vsync={:.2f}ms missed={} ({:.2f}%) "
                 "longest_miss_run={} beyond_range={}",
                 presents, intervals.percentileMs(0.5), intervals.percentileMs(0.99), intervals.max(), vsyncMs, misses,
                 presents > 0 ? 100.0 * static_cast<double>(misses) / static_cast<double>(presents) : 0.0,
                 longestMissRun, intervals.overflow());
    std::string cadence;
    for (const auto& [step, count] : steps) {
        fmt::format_to(std::back_inserter(cadence), " {:.2f}x{}", step / 100.0, count);
    }
    keplin::info(kPlaycheck,
                 "cadence: vblanks={} planned_presents={} unknown={} logic ticks advanced per 60.00 Hz vblank:{}",
                 vblanks, plannedPresents, unknownSteps, cadence);

    const bool cpuTime = clock.unit() == keplin::perf::WorkUnit::cpu_time;
    const std::string_view unit = cpuTime ? "cpu-ms" : "Minsn";
    keplin::debug(kPerf, "cpu run-end: {} logic frames metered in {}; {} product thread(s) uncounted", framesMetered,
                  cpuTime ? "thread CPU time (no instruction counter on this host), NOT instructions"
                          : "user-space instructions retired (perf_event, per product thread)",
                  clock.failed_threads());
    const auto cpuLine = [&](std::string_view name, const keplin::perf::CountHistogram& histogram) {
        keplin::debug(kPerf, "cpu {}: p50 {:.3f} p99 {:.3f} max {:.3f} {}/frame, total {:.1f} {}", name,
                      static_cast<double>(histogram.percentile(0.5)) / kMillion,
                      static_cast<double>(histogram.percentile(0.99)) / kMillion,
                      static_cast<double>(histogram.max()) / kMillion, unit,
                      static_cast<double>(histogram.sum()) / kMillion, unit);
    };
    for (std::size_t span = 0; span < kSpans; ++span) {
        cpuLine(kSpanNames[span], spanHistograms[span]);
    }
    cpuLine("frame", frameHistogram);
    keplin::debug(kPerf, "gpu run-end: {} record presents metered", gpuHistograms[0].count());
    for (std::size_t row = 0; row < kGpuCounts; ++row) {
        const GpuCountRow& names = kGpuCountNames[row];
        const keplin::perf::CountHistogram& histogram = gpuHistograms[row];
        keplin::debug(kPerf, "gpu {}: p50 {:.3f} p99 {:.3f} max {:.3f} {}/present, total {:.1f} {}", names.name,
                      static_cast<double>(histogram.percentile(0.5)) * names.scale,
                      static_cast<double>(histogram.percentile(0.99)) * names.scale,
                      static_cast<double>(histogram.max()) * names.scale, names.unit,
                      static_cast<double>(histogram.sum()) * names.scale, names.unit);
    }
}
