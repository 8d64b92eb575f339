/*
 * Counts memcpy and memmove calls by call site while the census is on. With the linker's --wrap
 * option, the __wrap_ functions receive those calls and reach the library's own through __real_.
 * Counts go into the shared g_table, a fixed open-addressed table keyed by return address. Relaxed
 * atomics let any thread count at the same time.
 */
#include "psx/debug/copy_census.h"

extern "C" {
void* __real_memcpy(void* destination, const void* source, std::size_t size);
void* __real_memmove(void* destination, const void* source, std::size_t size);
void* __wrap_memcpy(void* destination, const void* source, std::size_t size);
void* __wrap_memmove(void* destination, const void* source, std::size_t size);
}

namespace psx::debug::copy_census {

constinit Table g_table;

void count(std::uint64_t site, std::uint64_t bytes) {
    g_table.calls.fetch_add(1, std::memory_order_relaxed);
    g_table.bytes.fetch_add(bytes, std::memory_order_relaxed);
    // Probes up to kProbes slots from the site's home slot; the mask wraps the index and needs
    // kSlots to be a power of two. A site of 0 marks a free slot.
    const std::size_t home = home_slot(site);
    for (int probe = 0; probe < kProbes; ++probe) {
        Slot& slot = g_table.slots[(home + probe) & (kSlots - 1)];
        std::uint64_t owner = slot.site.load(std::memory_order_relaxed);
        // A lost race leaves the winner's site in `owner`: taken if it is ours.
        if (owner == 0 && slot.site.compare_exchange_strong(owner, site, std::memory_order_relaxed)) {
            owner = site;
        }
        if (owner == site) {
            slot.calls.fetch_add(1, std::memory_order_relaxed);
            slot.bytes.fetch_add(bytes, std::memory_order_relaxed);
            return;
        }
    }
    // Counts a site whose probes found only other sites; the totals above already include it
    // either way.
    g_table.dropped_calls.fetch_add(1, std::memory_order_relaxed);
    g_table.dropped_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace psx::debug::copy_census

namespace {

using CopyFunction = void* (*)(void*, const void*, std::size_t);

// Out of line, so that the wrappers' path while the census is off is a flag
// test and a jump, with no frame to set up.
[[gnu::noinline]] void* count_and_copy(CopyFunction copy, void* destination, const void* source, std::size_t size,
                                       void* site) {
    psx::debug::copy_census::count(reinterpret_cast<std::uint64_t>(site), size);
    return copy(destination, source, size);
}

bool counting() { return psx::debug::copy_census::g_table.on.load(std::memory_order_relaxed); }

}  // namespace

extern "C" void* __wrap_memcpy(void* destination, const void* source, std::size_t size) {
    if (counting()) {
        // The return address identifies the wrapper's caller, the copy's call site.
        return count_and_copy(__real_memcpy, destination, source, size, __builtin_return_address(0));
    }
    return __real_memcpy(destination, source, size);
}

extern "C" void* __wrap_memmove(void* destination, const void* source, std::size_t size) {
    if (counting()) {
        return count_and_copy(__real_memmove, destination, source, size, __builtin_return_address(0));
    }
    return __real_memmove(destination, source, size);
}
