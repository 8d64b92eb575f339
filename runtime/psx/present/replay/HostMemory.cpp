/*
 * Keeps byte copies of guest memory ranges under canonical addresses, so RAM mirrors share one
 * copy, with optional per-word projection places. held_ stays sorted by start, and place merges
 * any ranges a new span touches or overlaps; find answers lookups by binary search cached in
 * last_. provide, zero, write and writeVertex forget the places they overwrite, writeVertex then
 * noting its own. Buffers of merged or cleared ranges go to spare pools that takeBuffer and
 * placesOf reuse.
 */
#include "psx/present/replay/HostMemory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "keplin/fatal.h"
#include "keplin/little_endian.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kEmitMemory{"emit-memory"};

constexpr std::uint32_t kDeviceBits = 0x1F800000;  // all zero: main RAM or one of its mirrors
constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kCachedSegment = 0x80000000;

// Places are kept per word from the range's start rounded down to 4.
std::uint32_t wordBase(const HostMemory::Held& range) { return range.start & ~3u; }

// Start 0x80000002 with 8 bytes ends at 0x8000000A on base 0x80000000, so (10 + 3) / 4 = 3 cells.
std::size_t cellCount(const HostMemory::Held& range) { return (range.end() - wordBase(range) + 3) / 4; }

}  // namespace

// Folds RAM mirrors onto the cached segment: 0x00212345 and 0xA0012345 both become 0x80012345;
// other addresses map to their physical address.
std::uint32_t HostMemory::canonical(std::uint32_t address) {
    if ((address & kDeviceBits) == 0) {
        return (address & kRamMask) | kCachedSegment;
    }
    return psx::core::physicalOf(address);
}

// Takes a canonical address. Held [0x100,0x110) and [0x120,0x130) with place(0x10C, 0x18) step
// back to the first range, take in the second because 0x120 <= 0x124, and become one [0x100,0x130)
// range, returning data + 0xC; bytes between the old ranges start as zero.
std::uint8_t* HostMemory::place(std::uint32_t address, std::uint32_t length) {
    last_ = nullptr;
    const std::uint64_t end = std::uint64_t{address} + length;
    auto first = std::lower_bound(held_.begin(), held_.end(), address,
                                  [](const Held& range, std::uint32_t a) { return range.start < a; });
    // A range ending exactly at address counts, so adjacent ranges are joined too.
    if (first != held_.begin() && std::prev(first)->end() >= address) {
        --first;
    }
    auto last = first;
    std::uint64_t start = address;
    std::uint64_t newEnd = end;
    bool placed = false;
    for (; last != held_.end() && last->start <= end; ++last) {
        start = std::min<std::uint64_t>(start, last->start);
        newEnd = std::max(newEnd, last->end());
        placed = placed || !last->cells.empty();
    }
    // A single range already covering the span is used in place, keeping its bytes and cells.
    if (last - first == 1 && first->start <= address && first->end() >= end) {
        return first->bytes.data() + (address - first->start);
    }

    Held merged{static_cast<std::uint32_t>(start), takeBuffer(newEnd - start), {}};
    if (placed) {
        placesOf(merged);
    }
    for (auto joined = first; joined != last; ++joined) {
        std::copy(joined->bytes.begin(), joined->bytes.end(), merged.bytes.begin() + (joined->start - merged.start));
        if (!joined->cells.empty()) {
            const std::size_t at = (wordBase(*joined) - wordBase(merged)) / 4;
            std::copy(joined->cells.begin(), joined->cells.end(), merged.cells.begin() + at);
            spareCells_.push_back(std::move(joined->cells));
        }
        spareBytes_.push_back(std::move(joined->bytes));
    }
    const auto at = held_.erase(first, last);
    const auto inserted = held_.insert(at, std::move(merged));
    return inserted->bytes.data() + (address - inserted->start);
}

void HostMemory::provide(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    const std::uint32_t a = canonical(address);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (length == 0) {
        return;
    }
    std::copy(bytes.begin(), bytes.end(), place(a, length));
    forgetPlaces(*find(a), a, length);
}

void HostMemory::zero(std::uint32_t address, std::uint32_t length) {
    if (length == 0) {
        return;
    }
    const std::uint32_t a = canonical(address);
    std::fill_n(place(a, length), length, std::uint8_t{0});
    forgetPlaces(*find(a), a, length);
}

// False only when the start is not held, letting callers fall back to guest memory; a held start
// whose span runs past the range is fatal, with 64-bit sums avoiding wrap.
bool HostMemory::read(std::uint32_t address, void* out, std::uint32_t length) const {
    const Held* range = find(address);
    if (range == nullptr) {
        return false;
    }
    const std::uint32_t a = canonical(address);
    if (a + std::uint64_t{length} > range->end()) {
        keplin::fatal(kEmitMemory, "a {}-byte read at 0x{:08X} runs past its host range", length, a);
    }
    std::memcpy(out, range->bytes.data() + (a - range->start), length);
    return true;
}

// Cells are indexed from the range's word base, and the loop stops at the last cell, so slots past
// the range stay empty instead of reading a following range.
void HostMemory::readPlaces(std::uint32_t address, std::span<std::optional<psx::gpu::GtePlace>> out) const {
    std::fill(out.begin(), out.end(), std::nullopt);
    const Held* range = find(address);
    if (range == nullptr || range->cells.empty()) {
        return;
    }
    const std::uint32_t a = canonical(address);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t cell = (a + 4 * i - wordBase(*range)) / 4;
        if (cell >= range->cells.size()) {
            break;
        }
        out[i] = range->cells[cell];
    }
}

void HostMemory::fallThrough(Core& core, std::uint32_t address, void* out, std::uint32_t length) const {
    if (length == 1) {
        *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(core.mem_r8(address));
    } else if (length == 2) {
        const auto half = static_cast<std::uint16_t>(core.mem_r16(address));
        std::memcpy(out, &half, 2);
    } else {
        const std::uint32_t word = core.mem_r32(address);
        std::memcpy(out, &word, std::min(length, 4u));
    }
}

HostMemory::Held& HostMemory::writableRange(std::uint32_t address, std::uint32_t length) {
    Held* range = find(address);
    const std::uint32_t a = canonical(address);
    if (range == nullptr) {
        keplin::fatal(kEmitMemory, "a render wrote {} bytes to 0x{:08X}, outside its host ranges", length, a);
    }
    if (a + std::uint64_t{length} > range->end()) {
        keplin::fatal(kEmitMemory, "a {}-byte write at 0x{:08X} runs past its host range", length, a);
    }
    return *range;
}

void HostMemory::write(std::uint32_t address, const void* bytes, std::uint32_t length) {
    Held& range = writableRange(address, length);
    const std::uint32_t a = canonical(address);
    std::memcpy(range.bytes.data() + (a - range.start), bytes, length);
    forgetPlaces(range, a, length);
}

// The 4 bytes take sxy little-endian, every cell they touch is cleared, and then the word's own
// cell, created on demand, gets the place.
void HostMemory::writeVertex(std::uint32_t address, const psx::gte::ProjectedVertex& vertex) {
    Held& range = writableRange(address, 4);
    const std::uint32_t a = canonical(address);
    keplin::store_le32(range.bytes.data() + (a - range.start), vertex.sxy);
    forgetPlaces(range, a, 4);
    placesOf(range)[(a - wordBase(range)) / 4] =
        psx::gpu::GtePlace{vertex.x, vertex.y, vertex.depth, vertex.f, vertex.w};
}

// The span points into the range's buffer, which a later merging place or a clear hands to the
// spare pool.
std::span<const std::uint8_t> HostMemory::view(std::uint32_t address, std::uint32_t length) const {
    const Held* range = find(address);
    const std::uint32_t a = canonical(address);
    if (range == nullptr || a + std::uint64_t{length} > range->end()) {
        keplin::fatal(kEmitMemory, "no host range holds {} bytes at 0x{:08X}", length, a);
    }
    return std::span(range->bytes).subspan(a - range->start, length);
}

// Tries the cached hit first; otherwise the range before the first one starting past a holds a
// only if a lies below its end.
const HostMemory::Held* HostMemory::find(std::uint32_t address) const {
    const std::uint32_t a = canonical(address);
    if (last_ != nullptr && a >= last_->start && a < last_->end()) {
        return last_;
    }
    auto after = std::upper_bound(held_.begin(), held_.end(), a,
                                  [](std::uint32_t value, const Held& range) { return value < range.start; });
    if (after == held_.begin()) {
        return nullptr;
    }
    const Held& range = *std::prev(after);
    if (a >= range.end()) {
        return nullptr;
    }
    last_ = &range;
    return last_;
}

HostMemory::Held* HostMemory::find(std::uint32_t address) {
    return const_cast<Held*>(std::as_const(*this).find(address));
}

// Cells are made only when first needed, reusing a spare vector, one empty slot per word.
HostMemory::Places& HostMemory::placesOf(Held& range) {
    if (range.cells.empty()) {
        if (!spareCells_.empty()) {
            range.cells = std::move(spareCells_.back());
            spareCells_.pop_back();
        }
        range.cells.assign(cellCount(range), std::nullopt);
    }
    return range.cells;
}

// Clears cells from the word holding the first byte to the one holding the last, clipped to the
// cell count: base 0x100, address 0x106, length 4 clears cells 1 and 2.
void HostMemory::forgetPlaces(Held& range, std::uint32_t address, std::uint32_t length) {
    if (range.cells.empty()) {
        return;
    }
    const std::uint32_t base = wordBase(range);
    const std::uint32_t a = canonical(address);
    const std::size_t from = (a - base) / 4;
    const std::size_t to = std::min<std::size_t>((a + std::uint64_t{length} - base + 3) / 4, range.cells.size());
    for (std::size_t cell = from; cell < to; ++cell) {
        range.cells[cell].reset();
    }
}

// Best fit: the smallest spare that fits, else the largest; capacities 64, 256 and 512 give 256
// for 200 bytes and 512 for 1000, zero-filled to size.
std::vector<std::uint8_t> HostMemory::takeBuffer(std::size_t size) {
    if (spareBytes_.empty()) {
        return std::vector<std::uint8_t>(size);
    }
    auto chosen = spareBytes_.begin();
    for (auto spare = spareBytes_.begin(); spare != spareBytes_.end(); ++spare) {
        const bool fits = spare->capacity() >= size;
        const bool chosenFits = chosen->capacity() >= size;
        if (fits ? !chosenFits || spare->capacity() < chosen->capacity()
                 : !chosenFits && spare->capacity() > chosen->capacity()) {
            chosen = spare;
        }
    }
    std::vector<std::uint8_t> buffer = std::move(*chosen);
    spareBytes_.erase(chosen);
    buffer.assign(size, 0);
    return buffer;
}

// last_ is dropped because it pointed into held_.
void HostMemory::clear() {
    for (Held& range : held_) {
        spareBytes_.push_back(std::move(range.bytes));
        if (!range.cells.empty()) {
            spareCells_.push_back(std::move(range.cells));
        }
    }
    held_.clear();
    last_ = nullptr;
}

}  // namespace psx::present
