#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Strict text-to-number conversions for knob values, debug commands and
// metadata: the whole text must be a number (no white space, no trailing
// characters), the empty text never is, and failure is an empty optional.
//
// Base rule: a "0x" prefix is a text of more than two characters starting
// with 0x or 0X. Base 16 skips such a prefix; base 0 reads it as
// hexadecimal, a text of two or more characters starting with 0 as octal,
// anything else as decimal; other bases (2 to 36) take no prefix.
namespace keplin::text {

// True for a text of more than two characters that begins with 0x or 0X.
bool hasHexPrefix(std::string_view text);

struct PairFormat {
    char separator = ',';
    int base = 0;
};

struct NumberPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

std::optional<std::uint64_t> parseUnsigned64(std::string_view text, int base);
std::optional<std::uint32_t> parseUnsigned(std::string_view text, int base);
// An optional leading "-" (never "+"), then as parseUnsigned64.
std::optional<std::int64_t> parseSigned(std::string_view text, int base);
// An optional "-" then decimal digits only.
std::optional<std::int32_t> parseInt(std::string_view text);
// Classic locale, finite values only.
std::optional<float> parseFloat(std::string_view text);
// Exactly two unsigned numbers around the first separator.
std::optional<NumberPair> parsePair(std::string_view text, PairFormat format);
// The maximal runs of non-separator characters; never an empty entry. The
// entries point into the text.
std::vector<std::string_view> splitList(std::string_view text, std::string_view separators);
// Entries separated by commas, blanks or tabs; empty when any entry fails.
std::optional<std::vector<std::uint32_t>> parseUnsignedList(std::string_view text, int base);

}  // namespace keplin::text
