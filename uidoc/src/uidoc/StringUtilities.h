#pragma once

#include <string>
#include <string_view>

namespace uidoc::StringUtilities {

// Text to markup: & < > " and ' become entities.
std::string EncodeRml(std::string_view text);
// Markup entities back to text: the five named ones and numeric ones.
std::string DecodeRml(std::string_view rml);
// One code point as UTF-8 (nothing for an invalid one).
std::string ToUTF8(char32_t code_point);

// The code point starting at offset (U+FFFD for a broken sequence) and
// its length in bytes.
char32_t DecodeUTF8(std::string_view text, std::size_t offset, std::size_t& length);
std::size_t LengthUTF8(std::string_view text);

}  // namespace uidoc::StringUtilities
