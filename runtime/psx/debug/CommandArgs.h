#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace psx::debug {

// One debug command line split into words at blanks (space, tab, line feed,
// carriage return). A view: it lives no longer than the line it was built
// from. Word 0 is the verb; arguments start at index 1. A missing word reads
// as the empty text, which every typed accessor refuses.
struct CommandArgs {
    explicit CommandArgs(std::string_view line);

    std::string_view word(std::size_t i) const;
    // From word i to the end of the line, trailing blanks removed; inner blanks stay as typed.
    std::string_view rest(std::size_t i) const;
    std::optional<std::uint32_t> hex(std::size_t i) const;
    std::optional<std::uint32_t> number(std::size_t i) const;
    std::optional<std::int32_t> integer(std::size_t i) const;
    std::optional<float> decimal(std::size_t i) const;

    std::string_view line;
    std::vector<std::string_view> words;
};

// The button mask of a pad button argument: a button name (exact case), else
// a hexadecimal mask ("0x4000" or "4000"); 0 when neither applies.
std::uint16_t padButtonBit(std::string_view name);

}  // namespace psx::debug
