#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "kit/gpu/hardware.h"
#include "psx/gpu/RecordRect.h"

namespace psx::gpu {

// Native pixels x0 to x1 - 1 of one row: what a triangle or a line writes
// row by row.
struct RowSpan {
    std::int32_t row = 0;
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;

    RecordRect rect() const { return {x0, row, x1, row + 1}; }
};

// The rows between two straight edges, as a triangle part writes them: at
// each row from `top` to `bottom - 1`, the columns from the left edge's to
// the right edge's, cut to x0 to x1 - 1. The edges are 32.32 columns at row
// `top` and step once a row; their sums wrap as the shader's do.
struct EdgeRows {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::uint64_t leftStep = 0;
    std::uint64_t rightStep = 0;

    // The span at a row: empty (x0 >= x1) where the edges leave nothing.
    RowSpan at(std::int32_t row) const {
        const auto steps = static_cast<std::uint64_t>(row - top);
        return {row, std::max(x0, column(left + leftStep * steps)), std::min(x1, column(right + rightStep * steps))};
    }

private:
    static std::int32_t column(std::uint64_t edge) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(edge) >> 32);
    }
};

// One bit per native VRAM pixel (1,024 x 512), with the rows touched since
// the last clear and the bounding box of what was marked, so clearing and
// asking stay cheap when little was marked.
//
// Most of what a frame marks is triangle rows and sprite rectangles that no
// question ever reaches: a batch is asked about the few places its entries
// read. Rows between edges, and rectangles as rows between upright edges,
// are therefore kept as they are and set only when a question meets a tile
// they lie in; the box grows at once.
class WrittenMap {
public:
    static constexpr int kColumns = kit::gpu::kVramWidth;
    static constexpr int kRows = kit::gpu::kVramHeight;
    static constexpr int kWordsPerRow = kColumns / 64;

    WrittenMap();
    WrittenMap(const WrittenMap&) = delete;
    WrittenMap& operator=(const WrittenMap&) = delete;

    // Rectangles are cut to the map first: a UI-plane rectangle can start
    // left of 0 and a canvas with wide margins can pass column 1,023.
    void mark(RecordRect rect) { mark(std::span<const RecordRect>(&rect, 1)); }
    // Asking sets the kept rows it reaches (see below), so it is not const.
    bool any(RecordRect rect) { return any(std::span<const RecordRect>(&rect, 1)); }
    // The same for many rectangles at once (an entry's rows, say).
    void mark(std::span<const RecordRect> rects);
    void mark(std::span<const RowSpan> spans);
    // Nearly every question misses the box (a texture page beside the
    // frame, say): that answer is given inline, before any call.
    bool any(std::span<const RecordRect> rects) {
        for (const RecordRect& rect : rects) {
            if (meetsBox(rect) && anyInBox(clampedToMap(rect))) {
                return true;
            }
        }
        return false;
    }
    bool any(std::span<const RowSpan> spans) {
        for (const RowSpan& span : spans) {
            if (meetsBox(span.rect()) && anyInBox(clampedToMap(span.rect()))) {
                return true;
            }
        }
        return false;
    }
    // The same for the rows between two edges. They must lie inside the
    // map, rows and cut columns, and each edge must move one way (no sum may
    // wrap between the first row and the last), so that the bounds of the
    // rows follow from the first and last that are not empty. Defined below
    // and always inlined, so that edges worked out just before are read from
    // registers: stored field by field and read back as wider words when the
    // copy was kept, they stalled.
    [[gnu::always_inline]] void markEdges(const EdgeRows& rows);
    // Grows the box by rect without marking its pixels (what a batch drew
    // beyond the native pixels it owns, at a higher scale).
    void include(const RecordRect& rect) {
        const RecordRect clamped = clampedToMap(rect);
        if (!clamped.empty()) {
            box_ = bounding(box_, clamped);
        }
    }
    void clear();

    // Whether a rectangle lies inside the map.
    static bool holds(const RecordRect& rect) { return clampedToMap(rect) == rect; }

    bool empty() const { return box_.empty(); }
    RecordRect box() const { return empty() ? RecordRect{} : box_; }

private:
    // An empty box every rectangle grows by min and max alone.
    static constexpr RecordRect kNoBox{
        std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};

    static RecordRect clampedToMap(const RecordRect& rect) {
        return {std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, kColumns), std::min(rect.y1, kRows)};
    }
    static RecordRect bounding(const RecordRect& a, const RecordRect& b) {
        return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    }
    // Kept rows are found by tile: 64 columns (one word) by 16 rows.
    static constexpr int kTileColumns = 64;
    static constexpr int kTileRows = 16;
    static constexpr int kTilesAcross = kColumns / kTileColumns;
    static constexpr int kTiles = kTilesAcross * (kRows / kTileRows);
    static constexpr std::int32_t kNoLink = -1;
    // One kept part's place in one tile's list.
    struct TileLink {
        std::int32_t kept = 0;
        std::int32_t next = kNoLink;
    };
    struct KeptRows {
        EdgeRows rows;
        bool marked = false;
    };

    // Whether a rectangle meets the box; never, while the map is empty.
    bool meetsBox(const RecordRect& rect) const {
        return std::max(rect.x0, box_.x0) < std::min(rect.x1, box_.x1) &&
               std::max(rect.y0, box_.y0) < std::min(rect.y1, box_.y1);
    }
    bool anyInRows(const RecordRect& rect) const;
    void markRow(const RecordRect& rect);
    bool anyInBox(const RecordRect& clamped);
    // Calls `visit` with the list head of each tile a rectangle inside the
    // map meets. The rectangle comes by value: a kept part's bounds are
    // worked out just before, and reading them back from memory stalled on
    // the stores.
    template <class Visit>
    void forEachTile(RecordRect rect, Visit visit);
    void keep(std::int32_t kept, RecordRect bounds);
    void markKeptIn(const RecordRect& clamped);
    void markKept(KeptRows& kept);

    std::unique_ptr<std::array<std::uint64_t, kRows * kWordsPerRow>> bits_;
    std::array<std::uint64_t, kRows / 64> dirtyRows_{};
    RecordRect box_ = kNoBox;
    std::vector<KeptRows> kept_;
    std::vector<TileLink> links_;
    std::array<std::int32_t, kTiles> tileHeads_;
};

inline void WrittenMap::markEdges(const EdgeRows& rows) {
    // Each edge's column moves one way, so each end of the spans is widest
    // at the first or the last row that is not empty.
    std::int32_t first = rows.top;
    if (first >= rows.bottom) {
        return;
    }
    // The first row needs no products: nearly every part starts with a span.
    RowSpan top = rows.at(first);
    while (top.x0 >= top.x1) {
        if (++first >= rows.bottom) {
            return;
        }
        top = rows.at(first);
    }
    std::int32_t last = rows.bottom - 1;
    RowSpan bottom = rows.at(last);
    while (bottom.x0 >= bottom.x1) {
        bottom = rows.at(--last);
    }
    const RecordRect bounds{std::min(top.x0, bottom.x0), first, std::max(top.x1, bottom.x1), last + 1};
    box_ = bounding(box_, bounds);
    // Assigned in place: a kept part built aside was copied as wider words
    // than its fields were stored as.
    kept_.emplace_back().rows = rows;
    keep(static_cast<std::int32_t>(kept_.size() - 1), bounds);
}

}  // namespace psx::gpu
