#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/replay/EmitMemory.h"

namespace psx::present {
class HostMemory;
}

namespace vlm {

// A guest range a mesh call reads or writes.
struct MemoryRange {
    std::uint32_t address = 0;
    std::uint32_t size = 0;

    bool operator==(const MemoryRange&) const = default;
};

// Whether an access of `length` bytes at `address` lies in main RAM through
// one of the three segments, without a mirror. Scratchpad and devices fail.
bool guestRamRange(std::uint32_t address, std::uint32_t length);
// Whether a plan may take a range whose address came from a guest word: in
// main RAM (a read elsewhere may touch a device) and aligned for the loads
// the run makes in it.
bool usableRange(const MemoryRange& range, std::uint32_t alignment);

// Sorted by address, with overlapping and touching ranges merged.
std::vector<MemoryRange> unionOf(std::vector<MemoryRange> ranges);
// The ranges' bytes one after another, read with the widest loads that fit.
std::vector<std::byte> readRanges(const psx::present::EmitMemory& memory, std::span<const MemoryRange> ranges);
// Gives the host memory each range's bytes from a buffer `readRanges` made.
void provideRanges(psx::present::HostMemory& host, std::span<const MemoryRange> ranges,
                   std::span<const std::byte> bytes);

}  // namespace vlm
