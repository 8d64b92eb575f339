#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/gpu/hardware.h"

namespace kit::gpu {

// A rectangle of VRAM, its corners included, inside VRAM.
struct VramBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// A rectangle of VRAM that wraps at VRAM's right and bottom edges, as
// transfers, fills and texture pages do; none when its width or height is
// 0 or less.
struct VramRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // What a primitive may draw between two corners (included) inside the
    // draw area, where nothing wraps.
    static VramRectangle ofClippedBox(int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, kVramWidth - 1);
        y1 = std::min(y1, kVramHeight - 1);
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    // Calls `visit` with the rectangle's boxes: one, or up to four where it
    // runs past VRAM's right or bottom edge.
    template <class Visit>
    void forEachBox(Visit&& visit) const {
        if (width <= 0 || height <= 0) {
            return;
        }
        if (x >= 0 && y >= 0 && x + width <= kVramWidth && y + height <= kVramHeight) {
            visit(VramBox{x, y, x + width - 1, y + height - 1});
            return;
        }
        forEachWrappedBox(visit);
    }

private:
    template <class Visit>
    void forEachWrappedBox(Visit& visit) const {
        const Runs columns = runs(x, width, kVramWidth);
        const Runs rows = runs(y, height, kVramHeight);
        for (int column = 0; column < columns.count; ++column) {
            for (int row = 0; row < rows.count; ++row) {
                visit(VramBox{columns.first[column], rows.first[row], columns.last[column], rows.last[row]});
            }
        }
    }

    // Where `length` pixels from `start` lie along an axis of `size`
    // pixels: one run, or two when they pass its end.
    struct Runs {
        int first[2];
        int last[2];
        int count;
    };
    static Runs runs(int start, int length, int size) {
        if (length >= size) {
            return {{0, 0}, {size - 1, 0}, 1};
        }
        start &= size - 1;
        const int end = start + length;
        if (end <= size) {
            return {{start, 0}, {end - 1, 0}, 1};
        }
        return {{start, 0}, {size - 1, end - size - 1}, 2};
    }
};

}  // namespace kit::gpu
