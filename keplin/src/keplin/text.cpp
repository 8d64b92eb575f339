/*
 * Text helpers that do not depend on the process locale: trimming and line splitting, real parsing
 * through from_chars with stricter refusals, JSON quoting, hexadecimal and URL encoding, log-safe
 * escaping and count phrases. printable walks the text one step at a time. For bytes of 0x80 and
 * above it asks printable_utf8_length how long a valid character is, and it escapes whatever that
 * helper refuses, one byte per escape.
 */
#include "keplin/text.h"

#include <fmt/format.h>

#include "keplin/number_text.h"

namespace keplin::text {

namespace {

// This is the set that trim strips and that words splits on.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

template <typename Real>
std::from_chars_result parse_real(const char* first, const char* last, Real& out) {
    // Every failure, including a value out of range, is reported as this one result pointing at
    // the start.
    const std::from_chars_result refused{first, std::errc::invalid_argument};
    // Empty text, a leading '+' and leading white space are turned away before from_chars runs.
    if (first == last || *first == '+' || kWhiteSpace.find(*first) != std::string_view::npos) {
        return refused;
    }
    // The value is parsed into a temporary so out stays untouched on any failure.
    Real value{};
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc{}) {
        return refused;
    }
    out = value;
    return result;
}

// These are the unreserved characters of URI syntax; all other bytes get percent-encoded.
bool url_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The length of the well-formed UTF-8 sequence at the front of the text that
// encodes a character other than a C1 control; 0 where there is none.
std::size_t printable_utf8_length(std::string_view text) {
    // The caller must pass non-empty text, because byte(0) is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // Leads C0 and C1 are left out because they could only encode overlong forms; F5 and above
    // would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused, so its bytes get escaped one by one.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        // Six payload bits are taken from each continuation byte. For example, C3 A9 gives (0x03
        // << 6) | 0x29 = 0xE9, with length 2.
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    // Indexed by length, this is the smallest code point that needs that many bytes. For example,
    // E0 80 80 decodes to 0, which is below 0x800 and therefore overlong.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool overlong = code < kSmallest[length];
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Because overlong forms are already caught, any code reaching this test is at least 0x80, so
    // this matches exactly the C1 range 0x80 to 0x9F; for example, C2 85 is refused.
    const bool c1_control = code <= 0x9F;
    // Codes above 0x10FFFF, from leads such as F4 90, are refused.
    return overlong || surrogate || c1_control || code > 0x10FFFF ? 0 : length;
}

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    // Each escape is written as lower-case "\xHH".
    out += kLowerHexDigits[byte >> 4];
    out += kLowerHexDigits[byte & 0xF];
}

}  // namespace

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    // Empty or all-white text gives an empty view. For example, "  a b \n" gives "a b".
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        // Empty text gives no lines. "a\n\nb" gives "a", "" and "b", and a carriage return stays
        // part of its line.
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
    // The reserve covers the two quotation marks; escapes may grow the string further.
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
    // Empty text passes both checks and gives an empty vector, not an empty optional. "0aFf" gives
    // {0x0a, 0xff}.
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
        // The high digit fills the top four bits and the low digit the bottom four.
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        // This is how many bytes the step consumes; only a kept UTF-8 character takes more than
        // one.
        std::size_t taken = 1;
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += text.front();
        } else if (const std::size_t length = byte >= 0x80 ? printable_utf8_length(text) : 0; length != 0) {
            out += text.substr(0, length);
            taken = length;
        } else {
            // An invalid lead byte is escaped alone, and the continuation bytes after it are
            // escaped in the steps that follow.
            append_byte_escape(out, byte);
        }
        text.remove_prefix(taken);
    }
    return out;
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
            // Upper-case hexadecimal is used, so a space becomes "%20".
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
    // The plural is the noun plus "s", so this suits only regular nouns: "2 file" becomes "2
    // files", and a count of 1 keeps the noun as given.
    return count == 1 ? counted(count, noun, noun) : fmt::format("{} {}s", count, noun);
}

}  // namespace keplin::text
