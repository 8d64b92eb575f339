#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "keplin/log.h"
#include "psx/render/GpuWork.h"

namespace psx::present {
struct PresentNote;
}

// The machine's meter of present cadence. The debug-tools work adds the
// phases, histograms and reports; until then it keeps the fields the pacer
// planned, counts the presents planned and shown, and judges the shown ones
// late (missed) against the window's refresh interval.
class GpuPerf {
public:
    // The pacer's share of display fields for one present, owed to both the
    // planned and the presented accounting.
    void addPendingFields(double fields) {
        pendingPlannedFields += fields;
        pendingPresentedFields += fields;
    }
    void planned(const psx::present::PresentNote&, double /*fieldPeriodMs*/) { ++plannedPresents; }
    // A present reached the window at `atMs`; a refresh period of 0 keeps the
    // last known one. The first present only starts the interval series.
    void presented(double atMs, double refreshPeriodMs) {
        const double span = pendingPresentedFields;
        pendingPresentedFields = 0;
        const std::optional<double> previous = std::exchange(lastPresentMs, atMs);
        if (!previous) {
            return;
        }
        ++presentedPresents;
        if (refreshPeriodMs > 0) {
            this->refreshPeriodMs = refreshPeriodMs;
        }
        if (this->refreshPeriodMs <= 0) {
            return;
        }
        ++judgedPresents;
        // Up to half a refresh late is on time; a present with no span owed is due within one refresh.
        const double allowedRefreshes = span > 0 ? span + 0.5 : 1.5;
        if (atMs - *previous > allowedRefreshes * this->refreshPeriodMs) {
            ++missedPresents;
        }
    }

    // A new machine's first present starts a fresh interval series.
    void restartPresentSeries() { lastPresentMs.reset(); }
    // Presents shown while no refresh rate was known are not judged: a run
    // that never had one says so rather than reporting none missed.
    void report() const {
        if (presentedPresents > 0 && judgedPresents == 0) {
            keplin::info(kPerfChannel, "presents: planned={} presented={} missed: not judged (no refresh rate)",
                         plannedPresents, presentedPresents);
            return;
        }
        keplin::info(kPerfChannel, "presents: planned={} presented={} missed={}", plannedPresents, presentedPresents,
                     missedPresents);
    }

    // The GPU work of one show, logged while the meter's channel is on.
    void presentWork(const psx::render::GpuWork& work) {
        keplin::debug(kPerfChannel,
                      "gpu work draws={} binds={} passes={} copies={} triangles={} pixels={} copy_pixels={} "
                      "upload_bytes={}",
                      work.draws, work.binds, work.passes, work.copies, work.triangles, work.pixels, work.copyPixels,
                      work.uploadBytes);
    }

    static constexpr std::string_view kPerfChannel = "perf";

    double pendingPlannedFields = 0;
    double pendingPresentedFields = 0;
    std::uint64_t plannedPresents = 0;
    std::uint64_t presentedPresents = 0;
    std::uint64_t judgedPresents = 0;  // presented while a refresh period was known
    std::uint64_t missedPresents = 0;
    std::optional<double> lastPresentMs;
    double refreshPeriodMs = 0;  // the last known one; 0 until the window gives one
};
