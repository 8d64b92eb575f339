#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "psx/debug/DebugCommands.h"

namespace psx::debug {

// One verb of a command front end, declared as one row: the words that name
// it, its help line and what runs it. A row without a handler is only
// listed: its words are answered elsewhere (help by the front end itself,
// the quit words by the endpoint).
template <typename Handler>
struct VerbRow {
    std::string_view name = {};
    std::string_view alias = {};  // a second name; empty for none
    std::string_view usage = {};
    std::string_view help = {};
    Handler handler = nullptr;

    bool answers(std::string_view word) const {
        return handler != nullptr && (word == name || (!alias.empty() && word == alias));
    }
};

// The row that answers the word; null when none does.
template <typename Row, std::size_t N>
const Row* findVerb(const std::array<Row, N>& rows, std::string_view word) {
    const auto row = std::ranges::find_if(rows, [word](const Row& each) { return each.answers(word); });
    return row != rows.end() ? &*row : nullptr;
}

// The help lines of the rows, in their order.
template <typename Row, std::size_t N>
std::array<VerbUsage, N> listingOf(const std::array<Row, N>& rows) {
    std::array<VerbUsage, N> listing;
    std::ranges::transform(rows, listing.begin(), [](const Row& row) { return VerbUsage{row.usage, row.help}; });
    return listing;
}

}  // namespace psx::debug
