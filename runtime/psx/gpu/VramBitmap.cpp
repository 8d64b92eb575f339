#include "psx/gpu/VramBitmap.h"

#include <algorithm>
#include <span>

namespace psx::gpu {
namespace {

// Bits [from, to) of a 64-bit word; 0 <= from < to <= 64.
constexpr std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
    const std::uint64_t upTo = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return upTo & ~((std::uint64_t{1} << from) - 1);
}

// Sets the rectangle's bits and marks its rows; the rectangle is not empty.
void paint(std::span<std::uint64_t> bits, std::span<std::uint64_t> dirtyRows, const RecordRect& rect) {
    // Every row takes the same columns: the masks of its edge words are worked out once.
    const std::int32_t firstWord = rect.x0 / 64;
    const std::int32_t lastWord = (rect.x1 - 1) / 64;
    const std::uint64_t firstMask =
        bitRange(rect.x0 - firstWord * 64, firstWord == lastWord ? rect.x1 - firstWord * 64 : 64);
    const std::uint64_t lastMask = bitRange(0, rect.x1 - lastWord * 64);
    for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
        dirtyRows[static_cast<std::size_t>(y) / 64] |= std::uint64_t{1} << (y % 64);
        std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * VramBitmap::kWordsPerRow;
        row[firstWord] |= firstMask;
        if (lastWord > firstWord) {
            std::fill(row + firstWord + 1, row + lastWord, ~std::uint64_t{0});
            row[lastWord] |= lastMask;
        }
    }
}

}  // namespace

void VramBitmap::clear() {
    listedCount_ = 0;
    if (!painted_) {
        return;
    }
    painted_ = false;
    for (std::size_t group = 0; group < dirtyRows_.size(); ++group) {
        for (std::uint64_t rows = dirtyRows_[group]; rows != 0; rows &= rows - 1) {
            const std::size_t row = group * 64 + static_cast<std::size_t>(__builtin_ctzll(rows));
            std::fill_n(bits_.begin() + static_cast<std::ptrdiff_t>(row * kWordsPerRow), kWordsPerRow, 0);
        }
        dirtyRows_[group] = 0;
    }
}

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
    if (!painted_ && listedCount_ < kListedRects) {
        listedBounds_ = listedCount_ == 0 ? rect
                                          : RecordRect{std::min(listedBounds_.x0, x0), std::min(listedBounds_.y0, y0),
                                                       std::max(listedBounds_.x1, x1), std::max(listedBounds_.y1, y1)};
        listed_[listedCount_++] = rect;
        return;
    }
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

bool VramBitmap::any(std::int32_t row, std::int32_t begin, std::int32_t end) const {
    if (begin >= end) {
        return false;
    }
    if (!painted_) {
        const RecordRect& bounds = listedBounds_;
        if (listedCount_ == 0 || row < bounds.y0 || row >= bounds.y1 || end <= bounds.x0 || begin >= bounds.x1) {
            return false;
        }
        return std::any_of(
            listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(listedCount_),
            [&](const RecordRect& r) { return row >= r.y0 && row < r.y1 && begin < r.x1 && r.x0 < end; });
    }
    // A row never marked since the last clear holds no set bit.
    if (!rowMarked(row)) {
        return false;
    }
    const std::uint64_t* line = bits_.data() + static_cast<std::size_t>(row) * kWordsPerRow;
    for (std::int32_t word = begin / 64; word <= (end - 1) / 64; ++word) {
        const std::int32_t from = std::max(begin - word * 64, 0);
        const std::int32_t to = std::min(end - word * 64, 64);
        if ((line[word] & bitRange(from, to)) != 0) {
            return true;
        }
    }
    return false;
}

bool VramBitmap::anyRowMarked(std::int32_t y0, std::int32_t y1) const {
    if (!painted_) {
        return y0 < y1 && std::any_of(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(listedCount_),
                                      [&](const RecordRect& r) { return y0 < r.y1 && r.y0 < y1; });
    }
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
    std::vector<std::uint64_t> bits(bits_.size(), 0);
    RowMarks dirtyRows{};
    for (std::size_t i = 0; i < listedCount_; ++i) {
        paint(bits, dirtyRows, listed_[i]);
    }
    writer.array(std::span<const std::uint64_t>(bits));
    writer.array(std::span<const std::uint64_t>(dirtyRows));
}

bool VramBitmap::load(psx::platform::BlobReader& reader) {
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
    painted_ = true;
    return true;
}

}  // namespace psx::gpu
