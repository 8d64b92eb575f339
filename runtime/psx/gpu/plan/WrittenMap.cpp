/*
 * Tracks which VRAM pixels a batch has written, as one bit per column in each row, plus a mask of
 * touched rows and a bounding box of every mark. Row spans are written to the bits at once. Whole
 * rectangles are only kept and linked into the lists of the tiles they cover. `anyInBox` draws in
 * the kept rectangles that share a tile with the query, then tests the bits. `clear` zeroes only
 * touched rows within the box's words, so the next batch starts empty at little cost.
 */
#include "psx/gpu/plan/WrittenMap.h"

#include <bit>

namespace psx::gpu {
namespace {

constexpr std::uint64_t kAllColumns = ~std::uint64_t{0};

// The words a clamped, non-empty rectangle's columns span, with the bits of
// its first and last word; the words between are whole.
struct ColumnSpan {
    unsigned firstWord;
    unsigned lastWord;
    std::uint64_t firstMask;
    std::uint64_t lastMask;

    // With x0=70 and x1=130, the first word is 1 with bits 6-63 (columns 70-127), and the last is
    // word 2 with bits 0-1 (columns 128-129). With x0=3 and x1=10, both are word 0, and the two
    // masks AND to bits 3-9.
    explicit ColumnSpan(const RecordRect& rect)
        : firstWord(static_cast<unsigned>(rect.x0) / 64),
          lastWord(static_cast<unsigned>(rect.x1 - 1) / 64),
          firstMask(kAllColumns << (static_cast<unsigned>(rect.x0) % 64)),
          lastMask(kAllColumns >> (63 - static_cast<unsigned>(rect.x1 - 1) % 64)) {
        if (firstWord == lastWord) {
            firstMask &= lastMask;
            lastMask = firstMask;
        }
    }
};

// Sets a span's columns in one row's words.
inline void markColumns(std::uint64_t* words, const ColumnSpan& span) {
    // In a one-word span, both ORs set the same bits and the loop never runs.
    words[span.firstWord] |= span.firstMask;
    for (unsigned word = span.firstWord + 1; word < span.lastWord; ++word) {
        words[word] = kAllColumns;
    }
    words[span.lastWord] |= span.lastMask;
}

}  // namespace

// make_unique value-initialises the array, so every bit starts clear; each tile list starts empty.
WrittenMap::WrittenMap() : bits_(std::make_unique<std::array<std::uint64_t, kRows * kWordsPerRow>>()) {
    tileHeads_.fill(kNoLink);
}

// A rectangle is kept as the rows between two upright edges.
void WrittenMap::mark(std::span<const RecordRect> rects) {
    for (const RecordRect& rect : rects) {
        const RecordRect clamped = clampedToMap(rect);
        if (!clamped.empty()) {
            box_ = bounding(box_, clamped);
            const EdgeRows rows{clamped.y0,
                                clamped.y1,
                                clamped.x0,
                                clamped.x1,
                                static_cast<std::uint64_t>(clamped.x0) << 32,
                                static_cast<std::uint64_t>(clamped.x1) << 32,
                                0,
                                0};
            // The rectangle's bits are not set here, and its rows are not flagged dirty, until a
            // query reaches one of its tiles.
            kept_.push_back({rows, false});
            keep(static_cast<std::int32_t>(kept_.size() - 1), clamped);
        }
    }
}

// A row needs neither the rows loop nor its branch.
inline void WrittenMap::markRow(const RecordRect& rect) {
    const auto row = static_cast<unsigned>(rect.y0);
    markColumns(bits_->data() + row * kWordsPerRow, ColumnSpan(rect));
    // Flags the row so `clear` knows to zero it.
    dirtyRows_[row / 64] |= std::uint64_t{1} << (row % 64);
}

void WrittenMap::mark(std::span<const RowSpan> spans) {
    // The spans a triangle writes lie inside the map and are none empty:
    // their plain bounds are then the box, and no span needs cutting.
    RecordRect bounds = kNoBox;
    bool anyEmpty = false;
    for (const RowSpan& span : spans) {
        bounds = bounding(bounds, span.rect());
        anyEmpty = anyEmpty || span.x0 >= span.x1;
    }
    // When every span is non-empty and inside the map, their plain bounds can grow the box, and no
    // span needs clamping.
    if (!anyEmpty && clampedToMap(bounds) == bounds) {
        for (const RowSpan& span : spans) {
            markRow(span.rect());
        }
        box_ = bounding(box_, bounds);
        return;
    }
    RecordRect box = box_;
    for (const RowSpan& span : spans) {
        const RecordRect clamped = clampedToMap(span.rect());
        if (!clamped.empty()) {
            markRow(clamped);
            box = bounding(box, clamped);
        }
    }
    box_ = box;
}

bool WrittenMap::anyInBox(const RecordRect& clamped) {
    // Nothing outside the box was ever marked or kept, so only the overlap needs testing.
    const RecordRect inBox{std::max(clamped.x0, box_.x0), std::max(clamped.y0, box_.y0), std::min(clamped.x1, box_.x1),
                           std::min(clamped.y1, box_.y1)};
    if (inBox.empty()) {
        return false;
    }
    if (!kept_.empty()) {
        markKeptIn(inBox);
    }
    return anyInRows(inBox);
}

template <class Visit>
inline void WrittenMap::forEachTile(RecordRect rect, Visit visit) {
    // Assumes `rect` is non-empty and inside the map, because x1 - 1 and y1 - 1 are taken as
    // unsigned.
    const auto lastRow = static_cast<unsigned>(rect.y1 - 1) / kTileRows;
    const auto lastColumn = static_cast<unsigned>(rect.x1 - 1) / kTileColumns;
    for (auto tileRow = static_cast<unsigned>(rect.y0) / kTileRows; tileRow <= lastRow; ++tileRow) {
        for (auto tileColumn = static_cast<unsigned>(rect.x0) / kTileColumns; tileColumn <= lastColumn; ++tileColumn) {
            visit(tileHeads_[tileRow * kTilesAcross + tileColumn]);
        }
    }
}

void WrittenMap::keep(std::int32_t kept, RecordRect bounds) {
    forEachTile(bounds, [&](std::int32_t& head) {
        // Pushes onto the front of the tile's list; `links_` only grows until `clear`.
        links_.push_back({kept, head});
        head = static_cast<std::int32_t>(links_.size() - 1);
    });
}

void WrittenMap::markKeptIn(const RecordRect& clamped) {
    forEachTile(clamped, [&](std::int32_t& head) {
        for (std::int32_t link = head; link != kNoLink; link = links_[link].next) {
            KeptRows& kept = kept_[links_[link].kept];
            if (!kept.marked) {
                // A rectangle linked from several tiles is drawn only once, thanks to its `marked`
                // flag.
                markKept(kept);
            }
        }
        // Emptying the list stops later queries from walking these links again; links in tiles not
        // queried stay.
        head = kNoLink;
    });
}

void WrittenMap::markKept(KeptRows& kept) {
    for (std::int32_t row = kept.rows.top; row < kept.rows.bottom; ++row) {
        const RowSpan span = kept.rows.at(row);
        if (span.x0 < span.x1) {
            markRow(span.rect());
        }
    }
    kept.marked = true;
}

inline bool WrittenMap::anyInRows(const RecordRect& rect) const {
    const ColumnSpan span(rect);
    for (auto row = static_cast<unsigned>(rect.y0); row < static_cast<unsigned>(rect.y1); ++row) {
        const std::uint64_t* words = bits_->data() + row * kWordsPerRow;
        // Checks the edge words under their masks first, then any whole words between them, and
        // returns at the first set bit.
        if ((words[span.firstWord] & span.firstMask) != 0 || (words[span.lastWord] & span.lastMask) != 0) {
            return true;
        }
        for (unsigned word = span.firstWord + 1; word < span.lastWord; ++word) {
            if (words[word] != 0) {
                return true;
            }
        }
    }
    return false;
}

void WrittenMap::clear() {
    if (empty()) {
        return;
    }
    if (!kept_.empty()) {
        kept_.clear();
        links_.clear();
        // Every kept part lies inside the box, so only its tiles hold links.
        forEachTile(box_, [](std::int32_t& head) { head = kNoLink; });
    }
    // Every marked bit lies inside the box, so only its words need zeroing.
    const int firstWord = box_.x0 / 64;
    // For a box with x0=70 and x1=130, words 1 and 2 are zeroed (endWord is 3).
    const int endWord = (box_.x1 - 1) / 64 + 1;
    for (int group = 0; group < static_cast<int>(dirtyRows_.size()); ++group) {
        // `rows &= rows - 1` drops the lowest set bit, so each dirty row is visited once.
        for (std::uint64_t rows = dirtyRows_[group]; rows != 0; rows &= rows - 1) {
            const int row = group * 64 + std::countr_zero(rows);
            std::uint64_t* words = bits_->data() + row * kWordsPerRow;
            std::fill(words + firstWord, words + endWord, 0);
        }
        dirtyRows_[group] = 0;
    }
    box_ = kNoBox;
}

}  // namespace psx::gpu
