// The code allocator: random allocation, release and shrinking against a
// record of what is live; blocks never overlap, stay in the pool, keep their
// alignment, and everything released merges back into one free block.

#include "mipsrec/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

struct Pool {
    explicit Pool(size_t bytes) : memory(bytes + 64), tlsf(tlsf_create_with_pool(memory.data() + 3, bytes)) {}
    ~Pool() { tlsf_destroy(tlsf); }

    std::vector<uint8_t> memory;
    mipsrec_tlsf* tlsf;
};

TEST(CodeAllocator, RandomTrafficKeepsBlocksApartAndCoalesces) {
    constexpr size_t kBytes = 1 << 20;
    Pool pool(kBytes);
    ASSERT_NE(pool.tlsf, nullptr);
    // The largest block an empty pool gives, found once and asked again at the end.
    size_t largest = kBytes;
    void* whole = nullptr;
    while (!(whole = tlsf_malloc(pool.tlsf, largest))) {
        largest -= 16;
    }
    tlsf_free(pool.tlsf, whole);

    std::mt19937 random(7);
    std::map<uint8_t*, size_t> live;  // start -> asked size
    for (int step = 0; step < 20000; ++step) {
        const uint32_t action = random() % 10;
        if (action < 5 || live.empty()) {
            const size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 600);
            auto* block = static_cast<uint8_t*>(tlsf_malloc(pool.tlsf, size));
            if (!block) {
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % kTlsfAlignment, 0u);
            ASSERT_TRUE(tlsf_owns(pool.tlsf, block) && tlsf_owns(pool.tlsf, block + size - 1));
            ASSERT_GE(tlsf_block_size(block), size);
            std::memset(block, 0xA5, size);  // a neighbour's header would be damaged now
            live[block] = size;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            if (action < 8) {
                tlsf_free(pool.tlsf, it->first);
                live.erase(it);
            } else {
                const size_t smaller = 1 + random() % it->second;
                tlsf_shrink(pool.tlsf, it->first, smaller);
                ASSERT_GE(tlsf_block_size(it->first), smaller);
                it->second = smaller;
            }
        }
        // Live blocks do not overlap.
        uint8_t* end = nullptr;
        for (const auto& [start, size] : live) {
            ASSERT_TRUE(end == nullptr || start >= end) << "step " << step;
            end = start + size;
        }
    }
    for (const auto& [start, size] : live) {
        tlsf_free(pool.tlsf, start);
    }
    void* again = tlsf_malloc(pool.tlsf, largest);
    EXPECT_NE(again, nullptr) << "released blocks merged back into one";
}

TEST(CodeAllocator, RefusesWhatItCannotHold) {
    uint8_t tiny[40];
    EXPECT_EQ(tlsf_create_with_pool(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096), nullptr);

    Pool pool(4096);
    EXPECT_EQ(tlsf_malloc(pool.tlsf, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(pool.tlsf, 8192), nullptr);
    void* first = tlsf_malloc(pool.tlsf, 1000);
    void* second = tlsf_malloc(pool.tlsf, 1000);
    ASSERT_TRUE(first && second);
    tlsf_shrink(pool.tlsf, first, 100);
    // The tail the shrink gave back serves a request in place.
    void* tail = tlsf_malloc(pool.tlsf, 800);
    ASSERT_NE(tail, nullptr);
    EXPECT_LT(tail, second);
}

}  // namespace
