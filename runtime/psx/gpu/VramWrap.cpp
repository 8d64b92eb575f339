/*
 * Splits a run on a ring into at most two half-open pieces that do not wrap, and builds on that.
 * RingRun::overlaps compares the pieces of two runs pair by pair. wrappedRects crosses a
 * rectangle's column pieces with its row pieces to get up to four RecordRects.
 */
#include "psx/gpu/VramWrap.h"

#include <algorithm>
#include "kit/gpu/hardware.h"

namespace psx::gpu {
namespace {

using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;

// Up to two [start, end) intervals; only the first count entries are filled.
struct Pieces {
    std::int32_t start[2];
    std::int32_t end[2];
    int count = 0;
};

Pieces onRing(std::int32_t start, std::int32_t length, std::int32_t ring) {
    Pieces pieces;
    if (length < 1) {
        return pieces;
    }
    // This brings a negative start onto the ring, so -3 on a ring of 1024 becomes 1021. A length
    // longer than the ring is cut to one full turn.
    start = ((start % ring) + ring) % ring;
    length = std::min(length, ring);
    pieces.start[0] = start;
    pieces.end[0] = std::min(start + length, ring);
    pieces.count = 1;
    // For start 1020, length 10 and ring 1024, the pieces are [1020, 1024) and [0, 6).
    if (start + length > ring) {
        pieces.start[1] = 0;
        pieces.end[1] = start + length - ring;
        pieces.count = 2;
    }
    return pieces;
}

}  // namespace

bool RingRun::overlaps(const RingRun& other, std::int32_t ringLength) const {
    const Pieces mine = onRing(start, length, ringLength);
    const Pieces theirs = onRing(other.start, other.length, ringLength);
    for (int i = 0; i < mine.count; ++i) {
        for (int j = 0; j < theirs.count; ++j) {
            if (mine.start[i] < theirs.end[j] && theirs.start[j] < mine.end[i]) {
                return true;
            }
        }
    }
    return false;
}

FixedList<RecordRect, 4> wrappedRects(VramRect rect) {
    FixedList<RecordRect, 4> list;
    if (rect.width < 1 || rect.height < 1) {
        return list;
    }
    // The mask reduces x modulo the 1024-column width. For x 1000, y 500, width 100 and height 20,
    // the columns are [1000, 1024) and [0, 76) and the rows are [500, 512) and [0, 8), giving four
    // rectangles.
    const Pieces columns = onRing(rect.x & (kVramWidth - 1), std::min(rect.width, kVramWidth), kVramWidth);
    const Pieces rows = onRing(rect.y & (kVramHeight - 1), std::min(rect.height, kVramHeight), kVramHeight);
    for (int r = 0; r < rows.count; ++r) {
        for (int c = 0; c < columns.count; ++c) {
            list.push({columns.start[c], rows.start[r], columns.end[c], rows.end[r]});
        }
    }
    return list;
}

}  // namespace psx::gpu
