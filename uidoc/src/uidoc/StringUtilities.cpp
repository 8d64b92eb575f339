/*
 * Converts between plain text and markup with character entities, and between code points and
 * UTF-8 bytes. DecodeRml walks the markup and hands each span from '&' to ';' to decodeEntity.
 * decodeEntity handles the five named entities and decimal or hex numeric ones, and appends
 * numeric results through ToUTF8. Anything it rejects is copied byte for byte. DecodeUTF8 reads
 * one sequence, and LengthUTF8 counts code points by stepping with it.
 */
#include "uidoc/StringUtilities.h"

#include <charconv>

namespace uidoc::StringUtilities {

namespace {

// U+FFFD, which DecodeUTF8 returns for any sequence it cannot read.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// These are the UTF-16 surrogates; they have no UTF-8 form, so ToUTF8 returns nothing for them.
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The entity starting after '&' up to ';', or nothing when it is not one.
bool decodeEntity(std::string_view body, std::string& out) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : kNamed) {
        if (body == name) {
            out += c;
            return true;
        }
    }
    if (body.size() < 2 || body[0] != '#') {
        return false;
    }
    // "#x41" and "#X41" are read as hex 0x41 and "#65" as decimal 65; each appends "A".
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // Empty digits ("#x"), a number too large for 32 bits or trailing characters ("#12a") reject
    // the entity, so the caller copies it unchanged. A value past U+10FFFF or a surrogate still
    // counts as decoded, but ToUTF8 adds nothing for it.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
        return false;
    }
    out += ToUTF8(value);
    return true;
}

}  // namespace

std::string EncodeRml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                // The apostrophe uses the numeric form, which DecodeRml reads back through
                // decodeEntity's numeric path.
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string DecodeRml(std::string_view rml) {
    std::string out;
    out.reserve(rml.size());
    for (std::size_t i = 0; i < rml.size(); ++i) {
        if (rml[i] == '&') {
            // Only the first ';' after the '&' bounds the entity: "&amp x;" tries "amp x", fails,
            // and the '&' is copied as is.
            const std::size_t end = rml.find(';', i);
            if (end != std::string_view::npos && decodeEntity(rml.substr(i + 1, end - i - 1), out)) {
                // Jumps to the ';'; the loop's ++i then moves to the byte after it.
                i = end;
                continue;
            }
        }
        out += rml[i];
    }
    return out;
}

std::string ToUTF8(char32_t c) {
    std::string out;
    if (c > kLastCodePoint || isSurrogate(c)) {
        return out;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

char32_t DecodeUTF8(std::string_view text, std::size_t offset, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    std::size_t count = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        c = lead & 0x07;
    } else {
        length = 1;
        return kReplacement;
    }
    // The last continuation byte sits at offset+count, so that index must be below the size. A
    // truncated sequence yields one replacement and advances one byte.
    if (offset + count >= text.size()) {
        length = 1;
        return kReplacement;
    }
    for (std::size_t i = 1; i <= count; ++i) {
        const auto next = static_cast<unsigned char>(text[offset + i]);
        if ((next & 0xC0) != 0x80) {
            // On a bad continuation byte only the lead byte is consumed, so the next call starts
            // again on that byte.
            length = 1;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    length = count + 1;
    return c;
}

std::size_t LengthUTF8(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        // A broken byte counts as one code point because DecodeUTF8 then reports length 1. The
        // length is never 0, so the loop always advances.
        DecodeUTF8(text, i, length);
        i += length;
        ++count;
    }
    return count;
}

}  // namespace uidoc::StringUtilities
