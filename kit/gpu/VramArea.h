#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "kit/gpu/hardware.h"

namespace kit::gpu {

// A few rectangles of VRAM: what a drawing job reads or writes, or all that
// pending jobs may. A field draws into one buffer from a handful of texture
// pages, so its area is a handful of exact rectangles, and an upload or CLUT
// load just beside the buffer does not meet it. Past the capacity, a new
// rectangle widens the last one instead: the area only ever grows to cover
// more, never less.
class VramArea {
public:
    // Half-open, inside VRAM.
    struct Box {
        std::int16_t x0 = 0;
        std::int16_t y0 = 0;
        std::int16_t x1 = 0;
        std::int16_t y1 = 0;

        bool meets(const Box& other) const { return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1; }
        bool contains(const Box& other) const {
            return x0 <= other.x0 && other.x1 <= x1 && y0 <= other.y0 && other.y1 <= y1;
        }
    };

    static constexpr int kBoxes = 8;

    // A rectangle that wraps at VRAM's right and bottom edges, as transfers
    // and texture pages do: up to four boxes. An empty one is no area.
    static VramArea ofRectangle(int x, int y, int width, int height) {
        VramArea area;
        if (width <= 0 || height <= 0) {
            return area;
        }
        const Ranges columns = ranges(x, width, kVramWidth);
        const Ranges rows = ranges(y, height, kVramHeight);
        for (int column = 0; column < columns.count; ++column) {
            for (int row = 0; row < rows.count; ++row) {
                area.add({columns.from[column], rows.from[row], columns.to[column], rows.to[row]});
            }
        }
        return area;
    }
    // An inclusive box clipped to VRAM, where nothing wraps: what a
    // primitive may draw inside its draw area.
    static VramArea ofClippedBox(int x0, int y0, int x1, int y1) {
        return ofRectangle(x0, y0, std::min(x1, kVramWidth - 1) - x0 + 1, std::min(y1, kVramHeight - 1) - y0 + 1);
    }

    void add(const Box& box) {
        for (int i = count_ - 1; i >= 0; --i) {
            if (boxes_[i].contains(box)) {
                return;
            }
        }
        if (count_ < kBoxes) {
            boxes_[count_++] = box;
            return;
        }
        Box& last = boxes_[kBoxes - 1];
        last = {std::min(last.x0, box.x0), std::min(last.y0, box.y0), std::max(last.x1, box.x1),
                std::max(last.y1, box.y1)};
    }
    void add(const VramArea& other) {
        for (int i = 0; i < other.count_; ++i) {
            add(other.boxes_[i]);
        }
    }
    bool meets(const VramArea& other) const {
        for (int i = 0; i < count_; ++i) {
            for (int j = 0; j < other.count_; ++j) {
                if (boxes_[i].meets(other.boxes_[j])) {
                    return true;
                }
            }
        }
        return false;
    }
    bool empty() const { return count_ == 0; }
    void clear() { count_ = 0; }

private:
    // Where a span of `length` pixels from `start` lies along an axis of
    // `size` pixels: one range, or two when it runs past the end.
    struct Ranges {
        std::array<std::int16_t, 2> from{};
        std::array<std::int16_t, 2> to{};
        int count = 0;
    };
    static Ranges ranges(int start, int length, int size) {
        if (length >= size) {
            return {{0, 0}, {static_cast<std::int16_t>(size), 0}, 1};
        }
        start &= size - 1;
        const int end = start + length;
        if (end <= size) {
            return {{static_cast<std::int16_t>(start), 0}, {static_cast<std::int16_t>(end), 0}, 1};
        }
        return {{static_cast<std::int16_t>(start), 0},
                {static_cast<std::int16_t>(size), static_cast<std::int16_t>(end - size)},
                2};
    }

    std::array<Box, kBoxes> boxes_{};
    int count_ = 0;
};

}  // namespace kit::gpu
