#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "keplin/count_histogram.h"
#include "keplin/work_clock.h"
#include "psx/frame/FrameTimeHistogram.h"
#include "psx/render/GpuWork.h"

namespace psx::present {
struct PresentNote;
}

// The machine's meter of how a logic frame's host work splits into phases,
// of the record renderer's GPU work per present, and of the present cadence:
// how regularly pictures reach the screen and how far the shown game state
// advances per 60 Hz vblank. Cadence and present statistics are kept always
// and reported at run end on "playcheck"; the phase and GPU-work meters count
// only while the "perf" channel is on. A broken phase nesting is a broken
// contract of the caller. Main thread only.
class GpuPerf {
public:
    // A phase the caller opens.
    enum class Phase : std::uint8_t {
        padfence = 0,
        audio = 1,
        present = 2,
        gameLogic = 3,
        replay = 4,
        other = 5,
    };

    // Opens its phase for its lifetime.
    class PhaseScope {
    public:
        PhaseScope(GpuPerf* perf, Phase phase) : perf_(perf), phase_(phase) { perf_->phaseBegin(phase_); }
        ~PhaseScope() { perf_->phaseEnd(phase_); }
        PhaseScope(const PhaseScope&) = delete;
        PhaseScope& operator=(const PhaseScope&) = delete;

    private:
        GpuPerf* perf_;
        Phase phase_;
    };

    static constexpr std::size_t kSpans = 7;
    static constexpr std::array<std::string_view, kSpans> kSpanNames{"pre",     "padfence", "audio", "game-logic",
                                                                     "present", "replay",   "other"};
    static constexpr std::size_t kMaxDepth = 4;
    static constexpr std::size_t kGpuCounts = 8;

    GpuPerf();
    GpuPerf(const GpuPerf&) = delete;
    GpuPerf& operator=(const GpuPerf&) = delete;

    // Looks the "perf" channel up on every 30th call.
    bool perfOn();
    // The "perf" channel as last looked up; off until the first look.
    bool on() const { return on_; }
    void frameBegin();
    // The rest of the frame outside a phase is charged to "other".
    void markPre();
    void phaseBegin(Phase phase);
    void phaseEnd(Phase phase);
    void frameEnd();
    void charge();

    void presentWork(const psx::render::GpuWork& work);
    // The display fields a planned present spans, owed to both the cadence
    // and the next present's miss judgement.
    void addPendingFields(double fields) {
        pendingFields_ += fields;
        expectedSpan_ += fields;
    }
    void planned(const psx::present::PresentNote& note, double fieldPeriodMs);
    // A present reached the window; a refresh interval of 0 keeps the last known one.
    void presented(std::chrono::steady_clock::time_point now, double vsyncMs);
    void restartPresentSeries();
    // Presents that reached the window after the first, and how many of them missed their refresh.
    std::uint64_t presents() const { return presents_; }
    std::uint64_t misses() const { return misses_; }
    void report() const;

private:
    friend struct GpuPerfProbe;

    static constexpr double kVblankMs = 1000.0 / 60.0;
    // Distinct cadence steps a run meets without allocating: a title's
    // cadences take a handful.
    static constexpr std::size_t kReservedSteps = 32;

    static std::uint8_t spanOf(Phase phase);
    void showVblank(std::optional<double> position);
    void countStep(int step);
    [[noreturn]] void broken(std::string_view what) const;

    bool on_ = false;
    std::uint64_t recheckCountdown_ = 0;
    keplin::perf::WorkClock clock_;
    std::uint64_t frameStart_ = 0;
    std::uint64_t lastCharge_ = 0;
    std::array<std::uint64_t, kSpans> spanWork_{};
    std::array<std::uint8_t, kMaxDepth> openSpans_{};
    std::uint64_t depth_ = 0;
    std::uint8_t idleSpan_ = 0;
    std::array<keplin::perf::CountHistogram, kSpans> spanHistograms_;
    keplin::perf::CountHistogram frameHistogram_;
    std::uint64_t framesMetered_ = 0;
    std::array<keplin::perf::CountHistogram, kGpuCounts> gpuHistograms_;

    double pendingFields_ = 0;
    double presentClockMs_ = 0;
    bool seriesStarted_ = false;
    std::optional<double> lastPlanned_;
    double nextVblankMs_ = 0;
    bool haveShown_ = false;
    std::optional<double> lastShown_;
    std::uint64_t vblankIndex_ = 0;
    std::uint64_t vblanks_ = 0;
    std::uint64_t plannedPresents_ = 0;
    std::uint64_t unknownSteps_ = 0;
    // Hundredths of a logic frame per vblank and how often, ascending; a
    // flat table, so that a new step allocates nothing while it has room.
    std::vector<std::pair<int, std::uint64_t>> steps_;

    psx::frame::FrameTimeHistogram intervals_;
    std::uint64_t presents_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t longestMissRun_ = 0;
    double vsyncMs_ = 0;
    std::uint64_t missRun_ = 0;
    std::chrono::steady_clock::time_point lastPresent_;
    bool havePresent_ = false;
    double expectedSpan_ = 0;
};
