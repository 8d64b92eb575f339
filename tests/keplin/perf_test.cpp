/*
 * Tests the keplin::perf counting pieces. CountHistogram maps each value to a bucket (exact below
 * 64, then log-linear up to bucket 3775) and reports percentiles, count and sum. ThreadWorkCounter
 * reads per-thread work in a chosen unit. WorkClock accumulates that work only between start and
 * stop, and enter and leave move the counting to another thread record. burn_cpu supplies the work
 * that each reading must show.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "keplin/count_histogram.h"
#include "keplin/thread_work_counter.h"
#include "keplin/work_clock.h"

namespace {

using namespace keplin::perf;

void burn_cpu() {
    // volatile keeps the optimizer from removing the loop.
    volatile std::uint64_t x = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        x = x + static_cast<std::uint64_t>(i);
    }
}

TEST(CountHistogram, BucketsAreExactBelow64ThenLogLinear) {
    // From 128 on, a bucket spans more than one value: 128 and 129 share bucket 128, 130 starts
    // bucket 129, and the largest uint64 value lands in the last bucket, 3775.
    const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0},     {63, 63},   {64, 64},   {127, 127},
                                                           {128, 128}, {129, 128}, {130, 129}, {~0ull, 3775}};
    for (const auto& [value, bucket] : cases) {
        EXPECT_EQ(CountHistogram::bucket_of(value), bucket) << value;
    }
    EXPECT_EQ(CountHistogram::bucket_top(63), 63u);
    EXPECT_EQ(CountHistogram::bucket_top(128), 129u);
    EXPECT_EQ(CountHistogram::bucket_top(3775), ~0ull);
    // Every bucket's top maps back to it and the next value to the next bucket.
    for (std::size_t b = 0; b + 1 < CountHistogram::kBuckets; ++b) {
        // Checks that buckets are contiguous, with no gaps or overlaps.
        ASSERT_EQ(CountHistogram::bucket_of(CountHistogram::bucket_top(b)), b);
        ASSERT_EQ(CountHistogram::bucket_of(CountHistogram::bucket_top(b) + 1), b + 1);
    }
}

TEST(CountHistogram, Percentiles) {
    CountHistogram empty;
    EXPECT_EQ(empty.percentile(0.5), 0u);

    CountHistogram small;
    for (std::uint64_t v : {1, 2, 3}) {
        small.add(v);
    }
    EXPECT_EQ(small.percentile(0.0), 1u);
    EXPECT_EQ(small.percentile(0.5), 2u);
    EXPECT_EQ(small.percentile(1.0), 3u);
    EXPECT_EQ(small.count(), 3u);
    EXPECT_EQ(small.sum(), 6u);

    CountHistogram one;
    one.add(1'000'000);
    EXPECT_EQ(one.percentile(0.99), 1'000'000u);  // the bucket's top is capped at the maximum
}

// This machine has no performance counters; where it had them the default
// counter would count instructions instead.
TEST(ThreadWorkCounter, CpuTimeGrowsWithWork) {
    ThreadWorkCounter counter(WorkUnit::cpu_time);
    ASSERT_TRUE(counter.ok());
    const std::uint64_t before = counter.read();
    burn_cpu();
    EXPECT_GT(counter.read(), before);

    ThreadWorkCounter fallback;
    EXPECT_TRUE(fallback.ok());
    const std::uint64_t first = fallback.read();
    burn_cpu();
    EXPECT_GT(fallback.read(), first);
}

TEST(WorkClock, CountsOnlyWhileRunning) {
    WorkClock clock;
    EXPECT_EQ(clock.now(), 0u);
    clock.start();
    burn_cpu();
    const std::uint64_t during = clock.now();
    EXPECT_GT(during, 0u);
    burn_cpu();
    EXPECT_GT(clock.now(), during);

    clock.stop();
    const std::uint64_t stopped = clock.now();
    burn_cpu();
    EXPECT_EQ(clock.now(), stopped);
}

TEST(WorkClock, EnterAndLeaveMoveTheCountingBetweenRecords) {
    WorkClock clock;
    clock.start();
    // The first leave returns the clock's own record. Nothing else is entered, so a second leave
    // returns nullptr.
    ASSERT_NE(clock.leave(), nullptr);  // closes the own record's interval
    const std::uint64_t banked = clock.now();
    EXPECT_EQ(clock.leave(), nullptr);

    WorkClock::Thread helper;
    clock.enter(&helper);
    EXPECT_TRUE(helper.opened);
    burn_cpu();
    EXPECT_GT(clock.now(), banked);
    // leave returns the helper's counter, which enter opened in the clock's unit.
    EXPECT_EQ(clock.leave(), &*helper.counter);
    EXPECT_EQ(helper.counter->unit(), clock.unit());
    EXPECT_EQ(clock.failed_threads(), 0u);
}

}  // namespace
