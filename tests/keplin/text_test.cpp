/*
 * Checks the keplin text helpers with fixed inputs and exact expected outputs: trimming, a
 * from_chars-style real parser, JSON quoting, escaping for display, hex encoding and decoding, URL
 * encoding and singular or plural counts. A change to any helper's escaping or edge handling shows
 * up as a mismatch naming the input.
 */
#include "keplin/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using keplin::text::from_chars_real;

TEST(Text, TrimRemovesOnlyOuterWhiteSpace) {
    EXPECT_EQ(keplin::text::trim(" \t \t"), "");
    EXPECT_EQ(keplin::text::trim(""), "");
    EXPECT_EQ(keplin::text::trim("\r\n\v\f a b \t\r"), "a b");
    EXPECT_EQ(keplin::text::trim("x"), "x");
}

TEST(Text, FromCharsRealFollowsTheFromCharsContract) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::size_t consumed;
    };
    // Each case gives the text, whether it parses and, if it does, the value and the number of
    // characters read: "3.5e2xyz" stops after five, before the x. A leading plus or space, empty
    // text and a value too large for a double all fail.
    const Case cases[] = {
        {"3.5e2xyz", true, 350.0, 5}, {"-0.25", true, -0.25, 5}, {"7", true, 7.0, 1}, {"+1", false, 0, 0},
        {" 1", false, 0, 0},          {"", false, 0, 0},         {"x1", false, 0, 0}, {"1e999", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Seeded with 42.0 so a failed parse can be shown to leave the output unchanged.
        double out = 42.0;
        const char* last = c.text + std::strlen(c.text);
        const auto result = from_chars_real(c.text, last, out);
        if (c.ok) {
            EXPECT_EQ(result.ec, std::errc{}) << c.text;
            EXPECT_EQ(out, c.value) << c.text;
            EXPECT_EQ(static_cast<std::size_t>(result.ptr - c.text), c.consumed) << c.text;
        } else {
            EXPECT_EQ(result.ec, std::errc::invalid_argument) << c.text;
            EXPECT_EQ(result.ptr, c.text) << c.text;
            EXPECT_EQ(out, 42.0) << c.text << " must leave the output untouched";
        }
    }
    // The float overload is checked on its own: 1e39 fits a double but not a float, so it must
    // fail.
    float single = 0;
    const char* big = "1e39";
    EXPECT_EQ(from_chars_real(big, big + 4, single).ec, std::errc::invalid_argument);
    const char* half = "0.5";
    EXPECT_EQ(from_chars_real(half, half + 3, single).ec, std::errc{});
    EXPECT_EQ(single, 0.5f);
}

TEST(Text, JsonQuoteEscapesControlsQuotesAndBackslashes) {
    EXPECT_EQ(keplin::text::json_quote("a\"b\\c\td\x01"), R"("a\"b\\c\td\u0001")");
    EXPECT_EQ(keplin::text::json_quote("\b\f\n\r\x1f"), R"("\b\f\n\r\u001f")");
    // DEL and the two UTF-8 bytes of é are copied as they are, unlike DEL in printable below.
    EXPECT_EQ(keplin::text::json_quote("\x7f\xc3\xa9"), "\"\x7f\xc3\xa9\"");
    EXPECT_EQ(keplin::text::json_quote(""), "\"\"");
}

TEST(Text, PrintableEscapesEveryControlAndMalformedByte) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"SLUS_905.17 Velmora", "SLUS_905.17 Velmora"},
        {"caf\xc3\xa9 \xe2\x86\x90 \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x86\x90 \xf0\x9f\x8e\xae"},
        {"\x1b[2J\x1b]0;t\x07", R"(\x1b[2J\x1b]0;t\x07)"},
        {"a\n[E] forged\r\tb", R"(a\n[E] forged\r\tb)"},
        {"back\\slash", R"(back\\slash)"},
        {std::string_view("nul\0x", 5), R"(nul\x00x)"},
        {"\x7f", R"(\x7f)"},
        {"\xc2\x9b[31m", R"(\xc2\x9b[31m)"},  // C1 CSI
        {"\x9b", R"(\x9b)"},
        // The C1 range's ends, as characters and as bare bytes, and the first character past it.
        {"\xc2\x80", R"(\xc2\x80)"},
        {"\xc2\x9f", R"(\xc2\x9f)"},
        {"\x80", R"(\x80)"},
        {"\x9f", R"(\x9f)"},
        {"\xc2\xa0", "\xc2\xa0"},
        {"\xc3", R"(\xc3)"},                          // cut short at the end
        {"\xc0\xaf", R"(\xc0\xaf)"},                  // overlong
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},          // surrogate
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // past U+10FFFF
        {"\xff", R"(\xff)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // On a mismatch the input is shown in hex, because the raw text would send its control
        // bytes to the terminal.
        EXPECT_EQ(keplin::text::printable(c.text), c.shown)
            << keplin::text::hex(std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()));
    }
}

TEST(Text, HexRoundTripsAndRefusesBadText) {
    const std::array<std::uint8_t, 2> bytes{0x00, 0xAB};
    EXPECT_EQ(keplin::text::hex(bytes), "00ab");
    // Decoding accepts upper, lower and mixed case digits, while hex writes lower case.
    for (const char* text : {"00AB", "00ab", "00aB"}) {
        const auto parsed = keplin::text::from_hex(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, (std::vector<std::uint8_t>{0x00, 0xAB}));
    }
    // An odd number of digits is refused, as are non-hex characters.
    EXPECT_FALSE(keplin::text::from_hex("abc").has_value());
    EXPECT_FALSE(keplin::text::from_hex("zz").has_value());
    // Empty text decodes to an empty vector, not to no value.
    ASSERT_TRUE(keplin::text::from_hex("").has_value());
    EXPECT_TRUE(keplin::text::from_hex("")->empty());
}

TEST(Text, UrlEncodeKeepsUnreservedCharactersOnly) {
    EXPECT_EQ(keplin::text::url_encode("a/b c~"), "a%2Fb%20c~");
    // Letters, digits, '-', '.', '_' and '~' stay as they are; '+' and bytes above 0x7f are
    // percent-encoded in upper-case hex.
    EXPECT_EQ(keplin::text::url_encode("A-z.0_9+\xff"), "A-z.0_9%2B%FF");
}

TEST(Text, CountedChoosesSingularOnlyForOne) {
    EXPECT_EQ(keplin::text::counted(1, "file"), "1 file");
    EXPECT_EQ(keplin::text::counted(0, "file"), "0 files");
    EXPECT_EQ(keplin::text::counted(2, "child", "children"), "2 children");
    EXPECT_EQ(keplin::text::counted(1, "child", "children"), "1 child");
}

}  // namespace
