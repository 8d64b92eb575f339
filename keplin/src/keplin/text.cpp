#include "keplin/text.h"

#include <fmt/format.h>

#include "keplin/number_text.h"

namespace keplin::text {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

template <typename Real>
std::from_chars_result parse_real(const char* first, const char* last, Real& out) {
    const std::from_chars_result refused{first, std::errc::invalid_argument};
    if (first == last || *first == '+' || kWhiteSpace.find(*first) != std::string_view::npos) {
        return refused;
    }
    Real value{};
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc{}) {
        return refused;
    }
    out = value;
    return result;
}

bool url_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return result;
}

std::vector<std::string_view> words(std::string_view text) { return splitList(text, kWhiteSpace); }

std::from_chars_result from_chars_real(const char* first, const char* last, double& out) {
    return parse_real(first, last, out);
}

std::from_chars_result from_chars_real(const char* first, const char* last, float& out) {
    return parse_real(first, last, out);
}

std::string json_quote(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        switch (c) {
            case '\b':
                quoted += "\\b";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    quoted += "\\u00";
                    quoted += kLowerHexDigits[(c >> 4) & 0xF];
                    quoted += kLowerHexDigits[c & 0xF];
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return quoted;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += kLowerHexDigits[byte >> 4];
        text += kLowerHexDigits[byte & 0xF];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::optional<int> high = hex_digit(text[i]);
        const std::optional<int> low = hex_digit(text[i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::string url_encode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (url_safe(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kUpperHexDigits[byte >> 4];
            encoded += kUpperHexDigits[byte & 0xF];
        }
    }
    return encoded;
}

std::string counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
    return fmt::format("{} {}", count, count == 1 ? singular : plural);
}

std::string counted(std::uint64_t count, std::string_view noun) {
    return count == 1 ? counted(count, noun, noun) : fmt::format("{} {}s", count, noun);
}

}  // namespace keplin::text
