/*
 * Measures a running machine in two independent parts. The phase meter splits each logic frame's
 * work into spans: `frameBegin` resets them, `phaseBegin` and `phaseEnd` push and pop span indices
 * on a small stack, and every `charge` adds the work done since the previous charge to the
 * innermost open span or to the idle span. Calls must run `frameBegin`, `markPre`, nested phases,
 * then `frameEnd`; a mismatch is fatal. The cadence meter turns each planned present into a shown
 * logic position and counts how far that position moves per 60 Hz vblank. `presented` times real
 * presents against the refresh interval to count misses. `report` prints both at run end.
 */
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
// `perfOn` looks the "perf" channel up once per this many calls, so most frames skip the lookup.
constexpr std::uint64_t kRecheckCalls = 30;
// Indices into `kSpanNames`: 0 is "pre" and 6 is "other".
constexpr std::uint8_t kPreSpan = 0;
constexpr std::uint8_t kOtherSpan = 6;
// Divides nanoseconds into milliseconds and raw counts into millions for display.
constexpr double kMillion = 1'000'000.0;

// `counter` is a pointer to a member of `GpuWork`, which lets one loop read each field. `scale`
// and `unit` matter only when printing; the histograms keep raw counts.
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
    // Worked example: a step of -0.125 scales to -12.5 and rounds to -13; a step of 0.5 gives 50.
    const double scaled = std::round(step * 100.0);
    return static_cast<int>(std::clamp(scaled, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

// Reserving space up front means `countStep` allocates nothing until a 33rd distinct step appears.
GpuPerf::GpuPerf() { steps_.reserve(kReservedSteps); }

// Phase values are not span indices: present is 2 in the enum but span 4 ("present"). Spans must
// therefore be found only through this function. Span 0 ("pre") has no phase.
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
    // The countdown starts at 0, so the first call looks the channel up and sets it to 30. Calls 2
    // to 30 count it down to 1, and call 31 looks up again.
    if (recheckCountdown_ <= 1) {
        on_ = keplin::channel_on(kPerf);
        recheckCountdown_ = kRecheckCalls;
    } else {
        --recheckCountdown_;
    }
    return on_;
}

void GpuPerf::broken(std::string_view what) const { keplin::fatal(kPerf, "{}", what); }

// Worked example: `lastCharge_` is 1000, `now` is 1500 and the open spans are [3]; `spanWork_[3]`
// grows by 500. Every charge moves `lastCharge_`, so the span totals always sum to the work since
// `frameStart_`.
void GpuPerf::charge() {
    if (!on_) {
        return;
    }
    const std::uint64_t now = clock_.now();
    spanWork_[depth_ > 0 ? openSpans_[depth_ - 1] : idleSpan_] += now - lastCharge_;
    lastCharge_ = now;
}

// `frameBegin` is the only method here that calls `perfOn`. That makes `on_` fixed for the whole
// frame, so a frame is either fully metered or not metered at all.
void GpuPerf::frameBegin() {
    if (!perfOn()) {
        clock_.stop();
        return;
    }
    if (depth_ > 0) {
        broken(fmt::format("a logic frame began inside the {} phase", kSpanNames[openSpans_[0]]));
    }
    clock_.start();
    frameStart_ = lastCharge_ = clock_.now();
    spanWork_.fill(0);
    idleSpan_ = kPreSpan;
}

// Work up to this point is charged to "pre"; from here on, work outside any phase goes to "other".
void GpuPerf::markPre() {
    if (!on_) {
        return;
    }
    charge();
    idleSpan_ = kOtherSpan;
}

// The charge comes before the push, so work done up to now goes to the enclosing span and not the
// new one. A fifth nested phase is fatal.
void GpuPerf::phaseBegin(Phase phase) {
    if (!on_) {
        return;
    }
    if (depth_ == kMaxDepth) {
        broken(fmt::format("phases nest deeper than {}", kMaxDepth));
    }
    charge();
    openSpans_[depth_++] = spanOf(phase);
}

// Only the innermost open phase may end. The charge comes before the pop, so the final stretch
// belongs to the phase that is ending.
void GpuPerf::phaseEnd(Phase phase) {
    if (!on_) {
        return;
    }
    const std::uint8_t span = spanOf(phase);
    if (depth_ == 0 || openSpans_[depth_ - 1] != span) {
        broken(fmt::format("the {} phase ended while it was not the innermost open phase", kSpanNames[span]));
    }
    charge();
    --depth_;
}

// Closes the frame by charging its last stretch. It then adds each span and the frame total to
// their histograms and logs the frame.
void GpuPerf::frameEnd() {
    if (!on_) {
        return;
    }
    charge();
    if (depth_ > 0) {
        broken(fmt::format("a logic frame ended inside the {} phase", kSpanNames[openSpans_[0]]));
    }
    for (std::size_t span = 0; span < kSpans; ++span) {
        spanHistograms_[span].add(spanWork_[span]);
    }
    // Equal to the sum of `spanWork_`, because every charge advanced `lastCharge_` by exactly the
    // amount it added.
    const std::uint64_t total = lastCharge_ - frameStart_;
    frameHistogram_.add(total);
    ++framesMetered_;
    const bool cpuTime = clock_.unit() == keplin::perf::WorkUnit::cpu_time;
    keplin::debug(kPerf,
                  "frame {} {}: pre={} padfence={} audio={} game-logic={} present={} replay={} other={} total={}",
                  framesMetered_, cpuTime ? "cpu-ns" : "insn", spanWork_[0], spanWork_[1], spanWork_[2], spanWork_[3],
                  spanWork_[4], spanWork_[5], spanWork_[6], total);
}

void GpuPerf::presentWork(const psx::render::GpuWork& work) {
    if (!on_) {
        return;
    }
    for (std::size_t row = 0; row < kGpuCounts; ++row) {
        gpuHistograms_[row].add(work.*kGpuCountNames[row].counter);
    }
    keplin::debug(kPerf,
                  "present gpu: draws={} binds={} passes={} copies={} triangles={} pixels={} copy-pixels={} "
                  "upload-bytes={}",
                  work.draws, work.binds, work.passes, work.copies, work.triangles, work.pixels, work.copyPixels,
                  work.uploadBytes);
}

// The first vblank of a series only records its position. After that, a vblank missing either
// position is counted as unknown. Worked example: positions 10.0 then 10.5 give a step of 50.
void GpuPerf::showVblank(std::optional<double> position) {
    ++vblanks_;
    if (haveShown_) {
        if (position && lastShown_) {
            countStep(hundredths(*position - *lastShown_));
        } else {
            ++unknownSteps_;
        }
    }
    haveShown_ = true;
    lastShown_ = position;
}

// `lower_bound` keeps `steps_` in ascending order. Worked example: with {(50,3),(100,7)}, step 100
// becomes (100,8), and step 75 is inserted between the two as (75,1).
void GpuPerf::countStep(int step) {
    const auto at = std::lower_bound(steps_.begin(), steps_.end(), step,
                                     [](const auto& counted, int value) { return counted.first < value; });
    if (at != steps_.end() && at->first == step) {
        ++at->second;
    } else {
        steps_.insert(at, {step, 1});
    }
}

void GpuPerf::planned(const psx::present::PresentNote& note, double fieldPeriodMs) {
    ++plannedPresents_;
    std::optional<double> position;
    // Worked example: from 10, shown 11 and t 0.25 give position 10.25. Without `from`, the shown
    // frame is used as is; without `shown`, the position stays unknown.
    if (note.shown) {
        const auto shown = static_cast<double>(*note.shown);
        position =
            note.from ? static_cast<double>(*note.from) + note.t * (shown - static_cast<double>(*note.from)) : shown;
    }
    const double fields = std::exchange(pendingFields_, 0.0);
    // The first note of a series restarts the present clock and shows no vblank.
    if (!seriesStarted_) {
        presentClockMs_ = 0;
        vblankIndex_ = 0;
        nextVblankMs_ = 0;
        seriesStarted_ = true;
    } else {
        presentClockMs_ += fieldPeriodMs * fields;
        // Each 60 Hz boundary the present clock passes shows the previous planned position, since
        // that picture stays on screen until this one. Worked example: with 16 ms fields, one
        // field per note, the second note reaches 16 > 0 and shows one vblank, next at 16.67. The
        // third reaches 32 > 16.67, showing one more.
        while (presentClockMs_ > nextVblankMs_) {
            showVblank(lastPlanned_);
            ++vblankIndex_;
            nextVblankMs_ = static_cast<double>(vblankIndex_) * kVblankMs;
        }
    }
    lastPlanned_ = position;
}

// Fields added after the last present are taken here as the expected span, and reset to 0 for the
// next present.
void GpuPerf::presented(std::chrono::steady_clock::time_point now, double vsyncMs) {
    const double span = std::exchange(expectedSpan_, 0.0);
    // The first present of a series has no interval to measure, so it only records its time.
    if (!havePresent_) {
        havePresent_ = true;
        lastPresent_ = now;
        return;
    }
    const double interval =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastPresent_).count()) /
        kMillion;
    lastPresent_ = now;
    intervals_.add(interval);
    ++presents_;
    if (vsyncMs > 0) {
        vsyncMs_ = vsyncMs;
    }
    // No miss can be judged until some call supplies a refresh interval.
    if (vsyncMs_ <= 0) {
        return;
    }
    // Worked example: with vsync 16.67 ms and a span of 2 fields, the threshold is 2.5 × 16.67 =
    // 41.67 ms, so a 45 ms interval is a miss. With no span, the limit is 1.5 refreshes. A run of
    // misses ends at the first interval within the limit.
    const double threshold = (span > 0 ? span + 0.5 : 1.5) * vsyncMs_;
    if (interval > threshold) {
        ++misses_;
        ++missRun_;
        longestMissRun_ = std::max(longestMissRun_, missRun_);
    } else {
        missRun_ = 0;
    }
}

// Clears only the series state. Counts, steps and histograms are kept, so the report covers the
// whole run.
void GpuPerf::restartPresentSeries() {
    havePresent_ = false;
    seriesStarted_ = false;
    haveShown_ = false;
    expectedSpan_ = 0;
    pendingFields_ = 0;
    vblankIndex_ = 0;
}

void GpuPerf::report() const {
    // The miss percentage is 0 when nothing was presented, which avoids dividing by zero.
    keplin::info(kPlaycheck,
                 "presents: intervals={} p50={:.2f}ms p99={:.2f}ms worst={:.2f}ms vsync={:.2f}ms missed={} ({:.2f}%) "
                 "longest_miss_run={} beyond_range={}",
                 presents_, intervals_.percentileMs(0.5), intervals_.percentileMs(0.99), intervals_.max(), vsyncMs_,
                 misses_, presents_ > 0 ? 100.0 * static_cast<double>(misses_) / static_cast<double>(presents_) : 0.0,
                 longestMissRun_, intervals_.overflow());
    std::string cadence;
    for (const auto& [step, count] : steps_) {
        // Steps print in logic frames: (50,120) becomes " 0.50x120", meaning 120 vblanks each
        // advanced half a logic frame.
        fmt::format_to(std::back_inserter(cadence), " {:.2f}x{}", step / 100.0, count);
    }
    keplin::info(kPlaycheck,
                 "cadence: vblanks={} planned_presents={} unknown={} logic ticks advanced per 60.00 Hz vblank:{}",
                 vblanks_, plannedPresents_, unknownSteps_, cadence);

    const bool cpuTime = clock_.unit() == keplin::perf::WorkUnit::cpu_time;
    // With the CPU-time clock, dividing nanoseconds by `kMillion` gives ms. With the instruction
    // counter, it gives millions of instructions.
    const std::string_view unit = cpuTime ? "cpu-ms" : "Minsn";
    keplin::debug(kPerf, "cpu run-end: {} logic frames metered in {}; {} product thread(s) uncounted", framesMetered_,
                  cpuTime ? "thread CPU time (no instruction counter on this host), NOT instructions"
                          : "user-space instructions retired (perf_event, per product thread)",
                  clock_.failed_threads());
    const auto cpuLine = [&](std::string_view name, const keplin::perf::CountHistogram& histogram) {
        keplin::debug(kPerf, "cpu {}: p50 {:.3f} p99 {:.3f} max {:.3f} {}/frame, total {:.1f} {}", name,
                      static_cast<double>(histogram.percentile(0.5)) / kMillion,
                      static_cast<double>(histogram.percentile(0.99)) / kMillion,
                      static_cast<double>(histogram.max()) / kMillion, unit,
                      static_cast<double>(histogram.sum()) / kMillion, unit);
    };
    for (std::size_t span = 0; span < kSpans; ++span) {
        cpuLine(kSpanNames[span], spanHistograms_[span]);
    }
    cpuLine("frame", frameHistogram_);
    // Every `presentWork` call adds once to each row, so the first row's count is the number of
    // metered presents.
    keplin::debug(kPerf, "gpu run-end: {} record presents metered", gpuHistograms_[0].count());
    for (std::size_t row = 0; row < kGpuCounts; ++row) {
        const GpuCountRow& names = kGpuCountNames[row];
        const keplin::perf::CountHistogram& histogram = gpuHistograms_[row];
        // Scaling happens only here. For example, a raw 2048 upload bytes times 1/1024 prints as 2
        // KiB.
        keplin::debug(kPerf, "gpu {}: p50 {:.3f} p99 {:.3f} max {:.3f} {}/present, total {:.1f} {}", names.name,
                      static_cast<double>(histogram.percentile(0.5)) * names.scale,
                      static_cast<double>(histogram.percentile(0.99)) * names.scale,
                      static_cast<double>(histogram.max()) * names.scale, names.unit,
                      static_cast<double>(histogram.sum()) * names.scale, names.unit);
    }
}
