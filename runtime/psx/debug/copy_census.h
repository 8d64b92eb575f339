#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The table behind the memory-copy census: every memcpy and memmove of the
// program's own link passes through __wrap_memcpy / __wrap_memmove (linker
// symbol wrapping), which count here while the census is on. Constant
// initialised and lock-free, so it works before static initialisation, on
// every thread and during exit.
namespace psx::debug::copy_census {

constexpr std::size_t kSlots = 4096;
constexpr int kProbes = 32;

struct Slot {
    std::atomic<std::uint64_t> site{0};  // the caller's return address; 0 = free
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> bytes{0};
};

struct Table {
    std::atomic<bool> on{false};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> dropped_calls{0};
    std::atomic<std::uint64_t> dropped_bytes{0};
    Slot slots[kSlots];
};

extern Table g_table;

// The 12-bit home slot of a call site.
constexpr std::size_t home_slot(std::uint64_t site) { return (site * 0x9E3779B97F4A7C15ull) >> 52; }

// Counts one copy of `bytes` bytes from `site`, whether or not the census is on.
void count(std::uint64_t site, std::uint64_t bytes);

}  // namespace psx::debug::copy_census
