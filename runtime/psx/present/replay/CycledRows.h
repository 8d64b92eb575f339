#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/replay/PaletteCycles.h"

class Core;

namespace psx::present {

// The palettes of a title's cycled rows as guest memory held them at one
// draw: an in-between may cross-fade two palettes only when both are steps
// of one such row.
class CycledRows {
public:
    static constexpr std::size_t kPaletteHalfwords = 16;

    struct Row {
        std::uint32_t key = 0;  // x in the low halfword, row in the high one
        std::uint64_t offset = 0;
        std::uint32_t palettes = 0;
    };

    void sample(Core& core, const PaletteCycles* cycles);
    bool holds(const Row& row, std::span<const std::uint16_t> palette) const;
    bool steps(int x, int y, std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) const;

    const std::vector<Row>& sampledRows() const { return rows_; }

private:
    std::vector<CycleRequest> requests_;
    std::vector<Row> rows_;
    std::vector<std::uint16_t> halfwords_;
};

}  // namespace psx::present
