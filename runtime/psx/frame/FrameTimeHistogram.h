#pragma once

#include <array>
#include <cstdint>

namespace psx::frame {

// Frame times in quarter-millisecond bins from 0 to 128 ms, with one bin for
// everything longer; the performance meter keeps its cadence in these.
class FrameTimeHistogram {
public:
    static constexpr int kBins = 512;
    static constexpr double kBinMs = 0.25;

    // Negative times count as 0.
    void add(double ms);
    // 0 while empty.
    double meanMs() const;
    // The upper edge of the first bin that reaches the share p (clamped to 0..1)
    // of all times; the longest time when that lies past 128 ms; 0 while empty.
    double percentileMs(double p) const;

    const std::array<std::uint64_t, kBins>& bins() const { return bins_; }
    std::uint64_t overflow() const { return overflow_; }
    std::uint64_t count() const { return count_; }
    double max() const { return max_; }
    double sum() const { return sum_; }

private:
    std::array<std::uint64_t, kBins> bins_{};
    std::uint64_t overflow_ = 0;
    std::uint64_t count_ = 0;
    double max_ = 0;
    double sum_ = 0;
};

}  // namespace psx::frame
