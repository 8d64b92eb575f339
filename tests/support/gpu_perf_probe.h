/*
 * Read-only view of one GpuPerf meter's internal tallies: every accessor is const and returns a
 * copy or a const reference, so a test can check counts without changing the meter.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "psx/debug/GpuPerf.h"

// The performance meter's tallies as its tests read them.
struct GpuPerfProbe {
    // The meter must outlive the probe.
    const GpuPerf& perf;

    double pendingFields() const { return perf.pendingFields_; }
    double expectedSpan() const { return perf.expectedSpan_; }
    std::uint64_t intervalCount() const { return perf.intervals_.count(); }
    std::uint64_t longestMissRun() const { return perf.longestMissRun_; }
    std::uint64_t missRun() const { return perf.missRun_; }
    std::uint64_t vblanks() const { return perf.vblanks_; }
    std::uint64_t plannedPresents() const { return perf.plannedPresents_; }
    std::uint64_t unknownSteps() const { return perf.unknownSteps_; }
    const std::vector<std::pair<int, std::uint64_t>>& steps() const { return perf.steps_; }
    std::uint64_t framesMetered() const { return perf.framesMetered_; }
    std::uint64_t framesInHistogram() const { return perf.frameHistogram_.count(); }
    // `row` must be a valid index into the meter's GPU histograms; it is not checked here.
    const keplin::perf::CountHistogram& gpuHistogram(std::size_t row) const { return perf.gpuHistograms_[row]; }
};
