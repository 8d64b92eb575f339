#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace keplin::perf {

// Many work amounts in bounded memory, with percentiles. Buckets 0-63 hold
// exactly the values 0-63; above that each power of two is split into 64
// equal buckets, a relative resolution of 1/64 over the full 64-bit range.
class CountHistogram {
public:
    static constexpr std::size_t kBuckets = 3776;

    static std::size_t bucket_of(std::uint64_t value);
    // The largest value the bucket holds.
    static std::uint64_t bucket_top(std::size_t bucket);

    void add(std::uint64_t value);
    // The top of the bucket where the running count reaches ceil(p * count),
    // capped at the largest value seen; 0 when empty.
    std::uint64_t percentile(double p) const;

    std::uint64_t count() const { return count_; }
    std::uint64_t sum() const { return sum_; }
    std::uint64_t max() const { return max_; }

private:
    std::array<std::uint32_t, kBuckets> buckets_{};
    std::uint64_t count_ = 0;
    std::uint64_t sum_ = 0;
    std::uint64_t max_ = 0;
};

}  // namespace keplin::perf
