/*
 * Counts frame times into quarter-millisecond bins plus an overflow count, and keeps count, sum
 * and maximum so the mean and percentiles need no stored samples.
 */
#include "psx/frame/FrameTimeHistogram.h"

#include <algorithm>
#include <cmath>

namespace psx::frame {

void FrameTimeHistogram::add(double ms) {
    const double x = std::max(ms, 0.0);
    ++count_;
    sum_ += x;
    max_ = std::max(max_, x);
    const double scaled = x / kBinMs;
    // For example, 3.1 ms scales to 12.4 and falls in bin 12 (3.00 to 3.25 ms), while exactly 128
    // ms scales to 512 and goes to overflow.
    if (scaled < kBins) {
        ++bins_[static_cast<std::size_t>(scaled)];
    } else {
        ++overflow_;
    }
}

double FrameTimeHistogram::meanMs() const { return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_); }

double FrameTimeHistogram::percentileMs(double p) const {
    if (count_ == 0) {
        return 0.0;
    }
    const auto target = static_cast<std::uint64_t>(std::llround(static_cast<double>(count_) * std::clamp(p, 0.0, 1.0)));
    std::uint64_t total = 0;
    for (int i = 0; i < kBins; ++i) {
        total += bins_[static_cast<std::size_t>(i)];
        // The `total != 0` test stops p = 0 (target 0) from answering with an empty first bin.
        if (total != 0 && total >= target) {
            return (i + 1) * kBinMs;
        }
    }
    return max_;
}

}  // namespace psx::frame
