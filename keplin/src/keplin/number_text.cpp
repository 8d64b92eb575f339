/*
 * Parses number text strictly. digitsAndBase applies the base rule, dropping a hex prefix or
 * choosing octal or decimal, and readWhole hands what is left to std::from_chars, rejecting any
 * unread character or overflow. The unsigned, signed, pair and list parsers are built on this
 * pair. parseFloat uses a classic-locale stream instead, and splitList cuts the entries that
 * parseUnsignedList reads.
 */
#include "keplin/number_text.h"

#include <charconv>
#include <cmath>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace keplin::text {

bool hasHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

namespace {

// Applies the base rule: the digits to read and the base to read them in.
std::pair<std::string_view, int> digitsAndBase(std::string_view text, int base) {
    if (base == 16 && hasHexPrefix(text)) {
        return {text.substr(2), 16};
    }
    if (base == 0) {
        if (hasHexPrefix(text)) {
            return {text.substr(2), 16};
        }
        // "0" alone stays decimal because it is shorter than two characters, while "017" reads as
        // octal 15.
        return {text, text.size() >= 2 && text[0] == '0' ? 8 : 10};
    }
    return {text, base};
}

template <typename Number>
std::optional<Number> readWhole(std::string_view digits, int base) {
    // std::from_chars accepts only bases 2 to 36, so other bases are refused here. An empty text
    // also fails here instead of reading as zero.
    if (digits.empty() || base < 2 || base > 36) {
        return std::nullopt;
    }
    Number value{};
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, value, base);
    // An out-of-range value gives an error from from_chars, and a stop before the end catches
    // trailing text. For example, "12a" in base 10 stops after "12".
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> parseUnsigned64(std::string_view text, int base) {
    const auto [digits, effectiveBase] = digitsAndBase(text, base);
    return readWhole<std::uint64_t>(digits, effectiveBase);
}

std::optional<std::uint32_t> parseUnsigned(std::string_view text, int base) {
    const auto [digits, effectiveBase] = digitsAndBase(text, base);
    return readWhole<std::uint32_t>(digits, effectiveBase);
}

std::optional<std::int64_t> parseSigned(std::string_view text, int base) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<std::uint64_t> magnitude = parseUnsigned64(negative ? text.substr(1) : text, base);
    if (!magnitude) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may reach one past the positive limit, so "-9223372036854775808" is
    // accepted with magnitude 2^63.
    if (*magnitude > kMaxPositive + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (!negative) {
        return static_cast<std::int64_t>(*magnitude);
    }
    // Negating 2^63 as an int64 would overflow, so that magnitude returns the minimum directly.
    return *magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(*magnitude);
}

std::optional<std::int32_t> parseInt(std::string_view text) {
    if (!text.empty() && text[0] == '+') {
        return std::nullopt;
    }
    return readWhole<std::int32_t>(text, 10);
}

std::optional<float> parseFloat(std::string_view text) {
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    // Without noskipws the stream would skip leading blanks. The peek for end of file then refuses
    // any characters left after the number.
    stream >> std::noskipws;
    float value = 0;
    stream >> value;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<NumberPair> parsePair(std::string_view text, PairFormat format) {
    // Only the first separator splits the text. With ',' the text "1,2,3" leaves "2,3" as the
    // second part, which fails.
    const std::size_t separator = text.find(format.separator);
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = parseUnsigned(text.substr(0, separator), format.base);
    const auto second = parseUnsigned(text.substr(separator + 1), format.base);
    if (!first || !second) {
        return std::nullopt;
    }
    return NumberPair{*first, *second};
}

std::vector<std::string_view> splitList(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> entries;
    std::size_t start = text.find_first_not_of(separators);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(separators, start);
        entries.push_back(text.substr(start, end - start));
        // Runs of separators are skipped together, so " a,,b " split at ", " yields only "a" and
        // "b".
        start = end == std::string_view::npos ? end : text.find_first_not_of(separators, end);
    }
    return entries;
}

std::optional<std::vector<std::uint32_t>> parseUnsignedList(std::string_view text, int base) {
    std::vector<std::uint32_t> values;
    // An empty or all-separator text yields an empty list, not a failure.
    for (const std::string_view entry : splitList(text, ", \t")) {
        const std::optional<std::uint32_t> value = parseUnsigned(entry, base);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    return values;
}

}  // namespace keplin::text
