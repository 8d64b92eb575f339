/*
 * Copies, at one draw, every palette each cycled row steps through, so later checks work from that
 * copy instead of live memory. sample lays every requested row's palettes back to back in
 * halfwords_, each Row keeping its key, start offset and palette count; holds and steps compare
 * candidates against those copies.
 */
#include "psx/present/replay/CycledRows.h"

#include <algorithm>

#include "psx/core/Core.h"

namespace psx::present {

void CycledRows::sample(Core& core, const PaletteCycles* cycles) {
    requests_.clear();
    rows_.clear();
    halfwords_.clear();
    if (cycles == nullptr) {
        return;
    }
    cycles->collect(core, requests_);
    for (const CycleRequest& request : requests_) {
        rows_.push_back({request.key, halfwords_.size(), request.palettes});
        // Three palettes read 48 halfwords at address, address + 2, … address + 94; the 64-bit
        // count keeps a large palette count from wrapping.
        const std::uint64_t count = std::uint64_t{request.palettes} * kPaletteHalfwords;
        for (std::uint64_t i = 0; i < count; ++i) {
            halfwords_.push_back(static_cast<std::uint16_t>(core.mem_r16(request.address + 2 * i)));
        }
    }
}

bool CycledRows::holds(const Row& row, std::span<const std::uint16_t> palette) const {
    if (palette.size() != kPaletteHalfwords) {
        return false;
    }
    for (std::uint32_t i = 0; i < row.palettes; ++i) {
        const auto first = halfwords_.begin() + static_cast<std::ptrdiff_t>(row.offset + i * kPaletteHalfwords);
        if (std::equal(palette.begin(), palette.end(), first)) {
            return true;
        }
    }
    return false;
}

bool CycledRows::steps(int x, int y, std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) const {
    if (from.size() != kPaletteHalfwords || to.size() != kPaletteHalfwords) {
        return false;
    }
    const std::uint32_t key = (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
    return std::ranges::any_of(rows_, [&](const Row& row) {
        return row.key == key && row.palettes != 0 && holds(row, from) && holds(row, to);
    });
}

}  // namespace psx::present
