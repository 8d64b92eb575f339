#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Small text conversions that every component must agree on; none depends
// on the process locale.
namespace keplin::text {

// Without leading and trailing space, tab, line feed, vertical tab, form
// feed and carriage return.
std::string_view trim(std::string_view text);

// The lines of the text, split at line feeds (the feeds left out); a feed
// at the end closes the last line rather than opening an empty one.
std::vector<std::string_view> lines(std::string_view text);

// The runs of text between that white space, in order; none for blank text.
std::vector<std::string_view> words(std::string_view text);

// The standard from-chars contract for reals: no leading white space, no
// leading "+"; on failure (including a value out of range) the result is
// {first, invalid argument} and out is untouched.
std::from_chars_result from_chars_real(const char* first, const char* last, double& out);
std::from_chars_result from_chars_real(const char* first, const char* last, float& out);

// A JSON string literal, quotation marks included; bytes of 0x7F and above
// are copied unchanged.
std::string json_quote(std::string_view text);

// Hexadecimal digits by value, for writers that must not allocate.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of one hexadecimal digit of either case; empty for any other character.
constexpr std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Two lower-case digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
// Empty for an odd length or a non-hexadecimal character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// Text from outside the program (a file's field, a request's word) made safe
// to echo into a log line or a reply: printable UTF-8 is kept; a backslash
// becomes "\\"; tab, line feed and carriage return become "\t", "\n" and
// "\r"; every other control character (C0, DEL and C1) and every byte that is
// not part of well-formed UTF-8 becomes "\xHH", one escape per byte. No
// escape code or forged line survives it.
std::string printable(std::string_view text);

// Letters, digits and -._~ are kept; every other byte becomes %XX.
std::string url_encode(std::string_view text);

// "1 file", "0 files", "2 children".
std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural);
std::string counted(std::uint64_t count, std::string_view noun);

}  // namespace keplin::text
