/*
 * Maps each value to a log-linear bucket and answers percentiles by summing bucket counts in
 * order. add keeps count, sum and max beside the buckets so that percentile can cap a bucket's top
 * at the largest value seen.
 */
#include "keplin/count_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace keplin::perf {

std::size_t CountHistogram::bucket_of(std::uint64_t value) {
    if (value < 64) {
        return value;
    }
    const int k = std::bit_width(value) - 7;  // floor(log2 value) - 6
    // Example: 200 has bit_width 8, so k is 1 and the bucket is 64 + 100 = 164; bucket_top(164) is
    // ((36 + 65) << 1) - 1 = 201, so the bucket holds 200 and 201.
    return 64 * static_cast<std::size_t>(k) + (value >> k);
}

std::uint64_t CountHistogram::bucket_top(std::size_t bucket) {
    if (bucket < 64) {
        return bucket;
    }
    // The top bucket's bound is 2^64, which wraps to 0; minus one is the maximum.
    return ((bucket % 64 + 65) << ((bucket - 64) / 64)) - 1;
}

void CountHistogram::add(std::uint64_t value) {
    ++buckets_[bucket_of(value)];
    ++count_;
    sum_ += value;
    max_ = std::max(max_, value);
}

std::uint64_t CountHistogram::percentile(double p) const {
    if (count_ == 0) {
        return 0;
    }
    const std::uint64_t target = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(p * count_)));
    std::uint64_t running = 0;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        running += buckets_[bucket];
        if (running >= target) {
            return std::min(bucket_top(bucket), max_);
        }
    }
    return max_;
}

}  // namespace keplin::perf
