#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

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

// One bit per native VRAM pixel (1,024 x 512), with the rows touched since
// the last clear and the bounding box of what was marked, so clearing and
// asking stay cheap when little was marked.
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
    bool any(RecordRect rect) const { return any(std::span<const RecordRect>(&rect, 1)); }
    // The same for many rectangles at once (an entry's rows, say).
    void mark(std::span<const RecordRect> rects);
    bool any(std::span<const RecordRect> rects) const;
    void mark(std::span<const RowSpan> spans);
    bool any(std::span<const RowSpan> spans) const;
    // Grows the box by rect without marking its pixels (what a batch drew
    // beyond the native pixels it owns, at a higher scale).
    void include(const RecordRect& rect) {
        const RecordRect clamped = clampedToMap(rect);
        if (!clamped.empty()) {
            box_ = bounding(box_, clamped);
        }
    }
    void clear();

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
    void markRows(const RecordRect& rect);
    bool anyInRows(const RecordRect& rect) const;
    void markRow(const RecordRect& rect);
    bool anyInBox(const RecordRect& clamped) const;

    std::unique_ptr<std::array<std::uint64_t, kRows * kWordsPerRow>> bits_;
    std::array<std::uint64_t, kRows / 64> dirtyRows_{};
    RecordRect box_ = kNoBox;
};

}  // namespace psx::gpu
