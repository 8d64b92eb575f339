/*
 * Splits one command line into word views that point into the caller's text, and reads them as
 * typed values through the config number parsers. rest() finds a word's place in the line by
 * pointer arithmetic, so the words must be views into line itself.
 */
#include "psx/debug/CommandArgs.h"

#include <algorithm>

#include "psx/config/number_text.h"
#include "psx/input/bindings.h"

namespace psx::debug {

namespace {

constexpr std::string_view kBlanks = " \t\n\r";

}  // namespace

CommandArgs::CommandArgs(std::string_view line) : line(line) {
    // Runs of blanks are skipped whole, so "  step   3 " yields just "step" and "3", and an
    // all-blank line yields no words.
    std::size_t at = line.find_first_not_of(kBlanks);
    while (at != std::string_view::npos) {
        // A last word that runs to the end of the line finds no blank after it; the min turns that
        // npos into the line's length.
        const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
        words.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(kBlanks, end);
    }
}

std::string_view CommandArgs::word(std::size_t i) const { return i < words.size() ? words[i] : std::string_view{}; }

std::string_view CommandArgs::rest(std::size_t i) const {
    if (i >= words.size()) {
        return {};
    }
    // The word's offset in line comes from its pointer, which works only because every word is a
    // substring of line.
    std::string_view tail = line.substr(std::size_t(words[i].data() - line.data()));
    // The tail starts at a word, so it always has a non-blank and the +1 gives its trimmed length:
    // rest(1) of "say hi  there \n" is "hi  there".
    return tail.substr(0, tail.find_last_not_of(kBlanks) + 1);
}

std::optional<std::uint32_t> CommandArgs::hex(std::size_t i) const { return psx::config::parseUnsigned(word(i), 16); }

std::optional<std::uint32_t> CommandArgs::number(std::size_t i) const {
    return psx::config::parseUnsigned(word(i), 10);
}

std::optional<std::int32_t> CommandArgs::integer(std::size_t i) const { return psx::config::parseInt(word(i)); }

std::optional<float> CommandArgs::decimal(std::size_t i) const { return psx::config::parseFloat(word(i)); }

std::uint16_t padButtonBit(std::string_view name) {
    if (const std::uint16_t named = psx::input::buttonNamed(name)) {
        return named;
    }
    // Values that parse but exceed 0xFFFF give 0, e.g. "10000".
    const std::optional<std::uint32_t> mask = psx::config::parseUnsigned(name, 16);
    return mask && *mask <= 0xFFFF ? std::uint16_t(*mask) : 0;
}

}  // namespace psx::debug
