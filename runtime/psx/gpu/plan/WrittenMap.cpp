#include "psx/gpu/plan/WrittenMap.h"

#include <algorithm>
#include <bit>

namespace psx::gpu {
namespace {

RecordRect clampedToMap(RecordRect rect) {
    rect.x0 = std::max(rect.x0, 0);
    rect.y0 = std::max(rect.y0, 0);
    rect.x1 = std::min(rect.x1, WrittenMap::kColumns);
    rect.y1 = std::min(rect.y1, WrittenMap::kRows);
    return rect;
}

// The bits of columns [from, to) that fall in 64-bit word `word`.
std::uint64_t columnMask(int word, int from, int to) {
    const int first = std::max(from - word * 64, 0);
    const int end = std::min(to - word * 64, 64);
    const std::uint64_t upTo = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    return upTo & ~((std::uint64_t{1} << first) - 1);
}

}  // namespace

WrittenMap::WrittenMap() : bits_(std::make_unique<std::array<std::uint64_t, kRows * kWordsPerRow>>()) {}

void WrittenMap::mark(RecordRect rect) {
    rect = clampedToMap(rect);
    if (rect.empty()) {
        return;
    }
    const int firstWord = rect.x0 / 64;
    const int lastWord = (rect.x1 - 1) / 64;
    for (int row = rect.y0; row < rect.y1; ++row) {
        std::uint64_t* words = bits_->data() + row * kWordsPerRow;
        for (int word = firstWord; word <= lastWord; ++word) {
            words[word] |= columnMask(word, rect.x0, rect.x1);
        }
        dirtyRows_[row / 64] |= std::uint64_t{1} << (row % 64);
    }
    include(rect);
}

void WrittenMap::include(RecordRect rect) {
    rect = clampedToMap(rect);
    if (rect.empty()) {
        return;
    }
    if (empty_) {
        box_ = rect;
        empty_ = false;
    } else {
        box_ = {std::min(box_.x0, rect.x0), std::min(box_.y0, rect.y0), std::max(box_.x1, rect.x1),
                std::max(box_.y1, rect.y1)};
    }
}

bool WrittenMap::any(RecordRect rect) const {
    if (empty_) {
        return false;
    }
    rect = clampedToMap(rect);
    rect = {std::max(rect.x0, box_.x0), std::max(rect.y0, box_.y0), std::min(rect.x1, box_.x1),
            std::min(rect.y1, box_.y1)};
    if (rect.empty()) {
        return false;
    }
    const int firstWord = rect.x0 / 64;
    const int lastWord = (rect.x1 - 1) / 64;
    for (int row = rect.y0; row < rect.y1; ++row) {
        const std::uint64_t* words = bits_->data() + row * kWordsPerRow;
        for (int word = firstWord; word <= lastWord; ++word) {
            if ((words[word] & columnMask(word, rect.x0, rect.x1)) != 0) {
                return true;
            }
        }
    }
    return false;
}

void WrittenMap::clear() {
    for (int group = 0; group < static_cast<int>(dirtyRows_.size()); ++group) {
        for (std::uint64_t rows = dirtyRows_[group]; rows != 0; rows &= rows - 1) {
            const int row = group * 64 + std::countr_zero(rows);
            std::fill_n(bits_->data() + row * kWordsPerRow, kWordsPerRow, 0);
        }
        dirtyRows_[group] = 0;
    }
    box_ = {};
    empty_ = true;
}

}  // namespace psx::gpu
