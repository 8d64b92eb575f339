/*
 * Replaces the global operator new with a counting version backed by malloc, and the matching
 * deletes return memory to free; allocationCount reads the tally.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

std::uint64_t bench::allocationCount() { return g_allocations.load(); }

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request asks malloc for one byte, so new still gets a usable pointer instead of
    // a possible null.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
