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
    const Case cases[] = {
        {"3.5e2xyz", true, 350.0, 5}, {"-0.25", true, -0.25, 5}, {"7", true, 7.0, 1}, {"+1", false, 0, 0},
        {" 1", false, 0, 0},          {"", false, 0, 0},         {"x1", false, 0, 0}, {"1e999", false, 0, 0},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(keplin::text::json_quote("\x7f\xc3\xa9"), "\"\x7f\xc3\xa9\"");
    EXPECT_EQ(keplin::text::json_quote(""), "\"\"");
}

TEST(Text, HexRoundTripsAndRefusesBadText) {
    const std::array<std::uint8_t, 2> bytes{0x00, 0xAB};
    EXPECT_EQ(keplin::text::hex(bytes), "00ab");
    for (const char* text : {"00AB", "00ab", "00aB"}) {
        const auto parsed = keplin::text::from_hex(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, (std::vector<std::uint8_t>{0x00, 0xAB}));
    }
    EXPECT_FALSE(keplin::text::from_hex("abc").has_value());
    EXPECT_FALSE(keplin::text::from_hex("zz").has_value());
    ASSERT_TRUE(keplin::text::from_hex("").has_value());
    EXPECT_TRUE(keplin::text::from_hex("")->empty());
}

TEST(Text, UrlEncodeKeepsUnreservedCharactersOnly) {
    EXPECT_EQ(keplin::text::url_encode("a/b c~"), "a%2Fb%20c~");
    EXPECT_EQ(keplin::text::url_encode("A-z.0_9+\xff"), "A-z.0_9%2B%FF");
}

TEST(Text, CountedChoosesSingularOnlyForOne) {
    EXPECT_EQ(keplin::text::counted(1, "file"), "1 file");
    EXPECT_EQ(keplin::text::counted(0, "file"), "0 files");
    EXPECT_EQ(keplin::text::counted(2, "child", "children"), "2 children");
    EXPECT_EQ(keplin::text::counted(1, "child", "children"), "1 child");
}

}  // namespace
