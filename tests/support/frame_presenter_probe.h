/*
 * Reaches straight into one FramePresenter's members. Accessors returning non-const references let
 * a test set latency, counters, the fence, slots or stats before a call, while the const ones only
 * read the current, sealed and drawn records and the undrawn writes. Each call reads the live
 * presenter, so what it returns stays current.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "psx/frame/FramePresenter.h"

namespace psx::frame {

// The frame presenter's state as its tests and its bench read and set it.
struct FramePresenterProbe {
    // Bound at construction; the probe must not outlive the presenter.
    FramePresenter& presenter;

    const psx::present::FrameRecord* current() const { return presenter.current_; }
    const std::array<FramePresenter::SealedRecord, FramePresenter::kDrawn>& drawn() const { return presenter.drawn_; }
    const std::vector<FramePresenter::UndrawnWrite>& undrawnWrites() const { return presenter.undrawnWrites_; }
    std::array<psx::present::FrameRecord, FramePresenter::kSlots>& slots() { return presenter.slots_; }
    std::optional<std::uint64_t> lastSealedNumber() const { return presenter.lastSealedNumber_; }
    std::optional<std::uint64_t>& lastShownNumber() { return presenter.lastShownNumber_; }
    std::optional<std::int64_t>& lastBase() { return presenter.lastBase_; }
    std::int32_t& latency() { return presenter.latency_; }
    std::int32_t& dumpCount() { return presenter.dumpCount_; }
    std::uint64_t& fence() { return presenter.fence_; }
    FramePresenter::Stats& stats() { return presenter.stats_; }

    // Forwards to the presenter's static interval computation, so it can be checked with two
    // records and no presenter.
    static int intervalFields(const psx::present::FrameRecord& a, const psx::present::FrameRecord& b, int fallback) {
        return FramePresenter::intervalFields(a, b, fallback);
    }
};

}  // namespace psx::frame
