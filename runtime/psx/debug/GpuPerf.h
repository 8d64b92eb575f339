#pragma once

#include <cstdint>

namespace psx::present {
struct PresentNote;
}

// The machine's meter of present cadence. The debug-tools work adds the
// phases, histograms and reports; until then it keeps the fields the pacer
// planned and counts the presents planned and shown.
class GpuPerf {
public:
    // The pacer's share of display fields for one present, owed to both the
    // planned and the presented accounting.
    void addPendingFields(double fields) {
        pendingPlannedFields += fields;
        pendingPresentedFields += fields;
    }
    void planned(const psx::present::PresentNote&, double /*fieldPeriodMs*/) { ++plannedPresents; }
    void presented(double /*atMs*/, double /*refreshPeriodMs*/) { ++presentedPresents; }

    double pendingPlannedFields = 0;
    double pendingPresentedFields = 0;
    std::uint64_t plannedPresents = 0;
    std::uint64_t presentedPresents = 0;
};
