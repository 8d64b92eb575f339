/*
 * Keeps one mark bit per VRAM pixel plus a per-row summary in dirtyRows_, but puts off writing the
 * bits. Until painted_ is set, mark() only stores up to kListedRects rectangles and their bounding
 * box, and the queries answer from that list. When the list overflows, paintListed() paints the
 * list into bits_ and dirtyRows_ through paint(), and every later mark goes straight into the bits
 * until clear() returns to list mode. clear() zeroes only rows whose row mark is set, so a row
 * mark must be set wherever a row holds set bits. save() always writes the painted form, which is
 * why load() leaves the bitmap painted.
 */
#include "psx/gpu/VramBitmap.h"

#include <algorithm>
#include <span>

namespace psx::gpu {
namespace {

// Bits [from, to) of a 64-bit word; 0 <= from < to <= 64.
constexpr std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
    // The to == 64 case is split off because shifting a 64-bit one by 64 is undefined. For
    // example, bitRange(3, 6) gives upTo = 0b111111, clears the low bits 0b111 and returns
    // 0b111000.
    const std::uint64_t upTo = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return upTo & ~((std::uint64_t{1} << from) - 1);
}

// The masks of a run of columns [x0, x1) in its first and last words; x0 < x1.
struct ColumnMasks {
    std::int32_t firstWord = 0;
    std::int32_t lastWord = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    // For x0 = 60 and x1 = 130: firstWord is 0, lastWord is 2, first covers bits 60-63 and last is
    // bitRange(0, 2). Callers fill word 1 whole. When both ends fall in one word, first alone
    // covers [x0, x1) and last is unused.
    ColumnMasks(std::int32_t x0, std::int32_t x1)
        : firstWord(x0 / 64),
          lastWord((x1 - 1) / 64),
          first(bitRange(x0 - firstWord * 64, firstWord == lastWord ? x1 - firstWord * 64 : 64)),
          last(bitRange(0, x1 - lastWord * 64)) {}
};

// Bits [y0, y1) of the row marks, a 64-row group at a time.
void markRows(std::span<std::uint64_t> dirtyRows, std::int32_t y0, std::int32_t y1) {
    // For y0 = 60 and y1 = 70, group 0 gets bits 60-63 and group 1 gets bits 0-5, which are rows
    // 64-69.
    for (std::int32_t group = y0 / 64; group <= (y1 - 1) / 64; ++group) {
        dirtyRows[static_cast<std::size_t>(group)] |=
            bitRange(std::max(y0 - group * 64, 0), std::min(y1 - group * 64, 64));
    }
}

// Sets the rectangle's bits and marks its rows; the rectangle is not empty.
void paint(std::span<std::uint64_t> bits, std::span<std::uint64_t> dirtyRows, const RecordRect& rect) {
    // Every row takes the same columns: the masks of its edge words are worked out once.
    const ColumnMasks masks(rect.x0, rect.x1);
    // Every row of the rectangle gets its row mark, which keeps the rule that clear() and anyIn()
    // rely on: a row with set bits is a marked row.
    markRows(dirtyRows, rect.y0, rect.y1);
    for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
        std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * VramBitmap::kWordsPerRow;
        row[masks.firstWord] |= masks.first;
        // A run inside one word needs only the first mask.
        if (masks.lastWord > masks.firstWord) {
            // Words strictly between the edge words are covered whole.
            std::fill(row + masks.firstWord + 1, row + masks.lastWord, ~std::uint64_t{0});
            row[masks.lastWord] |= masks.last;
        }
    }
}

}  // namespace

// The list is dropped either way. While nothing has been painted, bits_ and dirtyRows_ are still
// all zero, so there is nothing to wipe.
void VramBitmap::clear() {
    listedCount_ = 0;
    if (!painted_) {
        return;
    }
    painted_ = false;
    for (std::size_t group = 0; group < dirtyRows_.size(); ++group) {
        // rows &= rows - 1 clears the lowest set mark and ctz gives its index, so only marked rows
        // are zeroed and the cost follows the number of painted rows.
        for (std::uint64_t rows = dirtyRows_[group]; rows != 0; rows &= rows - 1) {
            const std::size_t row = group * 64 + static_cast<std::size_t>(__builtin_ctzll(rows));
            std::fill_n(bits_.begin() + static_cast<std::ptrdiff_t>(row * kWordsPerRow), kWordsPerRow, 0);
        }
        dirtyRows_[group] = 0;
    }
}

// Enters painted mode with every bit and every row mark set; the list can be dropped because
// nothing is left unmarked.
void VramBitmap::setAll() {
    listedCount_ = 0;
    painted_ = true;
    std::fill(bits_.begin(), bits_.end(), ~std::uint64_t{0});
    dirtyRows_.fill(~std::uint64_t{0});
}

void VramBitmap::mark(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const RecordRect rect{x0, y0, x1, y1};
    if (rect.empty()) {
        return;
    }
    // The bounding box is reset by the first mark after a clear and is a union from then on, so it
    // is meaningful only while listedCount_ > 0.
    if (!painted_ && listedCount_ < kListedRects) {
        listedBounds_ = listedCount_ == 0 ? rect
                                          : RecordRect{std::min(listedBounds_.x0, x0), std::min(listedBounds_.y0, y0),
                                                       std::max(listedBounds_.x1, x1), std::max(listedBounds_.y1, y1)};
        listed_[listedCount_++] = rect;
        return;
    }
    // The mark after the sixteenth paints the list, then itself. Once painted, paintListed() loops
    // over nothing and simply leaves painted_ set.
    paintListed();
    paint(bits_, dirtyRows_, rect);
}

void VramBitmap::paintListed() {
    for (std::size_t i = 0; i < listedCount_; ++i) {
        paint(bits_, dirtyRows_, listed_[i]);
    }
    listedCount_ = 0;
    painted_ = true;
}

// The arguments are reordered: row is the y coordinate, and begin and end are columns.
bool VramBitmap::any(std::int32_t row, std::int32_t begin, std::int32_t end) const {
    return anyIn(begin, row, end, row + 1);
}

bool VramBitmap::anyIn(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    // An empty query meets nothing. This test also guarantees x0 < x1, which ColumnMasks needs.
    if (x0 >= x1 || y0 >= y1) {
        return false;
    }
    if (!painted_) {
        const RecordRect& bounds = listedBounds_;
        // A query that misses the bounding box is answered without reading any rectangle. The
        // listedCount_ test comes first because the box is stale after a clear.
        if (listedCount_ == 0 || y1 <= bounds.y0 || y0 >= bounds.y1 || x1 <= bounds.x0 || x0 >= bounds.x1) {
            return false;
        }
        // This is the overlap test for half-open rectangles: each one must start before the other
        // ends on both axes.
        return std::any_of(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(listedCount_),
                           [&](const RecordRect& r) { return y0 < r.y1 && r.y0 < y1 && x0 < r.x1 && r.x0 < x1; });
    }
    const ColumnMasks masks(x0, x1);
    for (std::int32_t y = y0; y < y1; ++y) {
        // Skipping unmarked rows relies on those rows holding only zero bits.
        if (!rowMarked(y)) {
            continue;
        }
        const std::uint64_t* row = bits_.data() + static_cast<std::size_t>(y) * kWordsPerRow;
        if ((row[masks.firstWord] & masks.first) != 0) {
            return true;
        }
        if (masks.lastWord > masks.firstWord && (std::any_of(row + masks.firstWord + 1, row + masks.lastWord,
                                                             [](std::uint64_t word) { return word != 0; }) ||
                                                 (row[masks.lastWord] & masks.last) != 0)) {
            return true;
        }
    }
    return false;
}

bool VramBitmap::anyRowMarked(std::int32_t y0, std::int32_t y1) const {
    // In list mode only the rectangles' row spans count. The y0 < y1 test makes an empty range
    // false.
    if (!painted_) {
        return y0 < y1 && std::any_of(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(listedCount_),
                                      [&](const RecordRect& r) { return y0 < r.y1 && r.y0 < y1; });
    }
    // Uses the same 64-row grouping as markRows. The y0 < y1 test keeps an empty range from
    // reading a group.
    for (std::int32_t group = y0 / 64; y0 < y1 && group <= (y1 - 1) / 64; ++group) {
        const std::int32_t from = std::max(y0 - group * 64, 0);
        const std::int32_t to = std::min(y1 - group * 64, 64);
        if ((dirtyRows_[static_cast<std::size_t>(group)] & bitRange(from, to)) != 0) {
            return true;
        }
    }
    return false;
}

void VramBitmap::save(psx::platform::BlobWriter& writer) const {
    if (painted_) {
        writer.array(std::span<const std::uint64_t>(bits_));
        writer.array(std::span<const std::uint64_t>(dirtyRows_));
        return;
    }
    // In list mode the rectangles are painted into temporary copies, so the output matches the
    // painted form while the object stays unchanged.
    std::vector<std::uint64_t> bits(bits_.size(), 0);
    RowMarks dirtyRows{};
    for (std::size_t i = 0; i < listedCount_; ++i) {
        paint(bits, dirtyRows, listed_[i]);
    }
    writer.array(std::span<const std::uint64_t>(bits));
    writer.array(std::span<const std::uint64_t>(dirtyRows));
}

bool VramBitmap::load(psx::platform::BlobReader& reader) {
    // Reads into temporaries, so a failed read leaves the current bits, marks and list untouched.
    std::vector<std::uint64_t> bits(bits_.size());
    RowMarks dirtyRows{};
    reader.array(std::span<std::uint64_t>(bits));
    reader.array(std::span<std::uint64_t>(dirtyRows));
    if (!reader.ok()) {
        return false;
    }
    bits_ = std::move(bits);
    dirtyRows_ = dirtyRows;
    listedCount_ = 0;
    // The loaded bits are the whole state, so the list is dropped and the bitmap is painted.
    painted_ = true;
    return true;
}

}  // namespace psx::gpu
