/*
 * Table and spot checks fix the text-to-number rules. With base 0, a 0x or 0X prefix selects hex,
 * a leading 0 selects octal, and anything else is decimal. Leading or trailing whitespace, a plus
 * sign, trailing junk and any out-of-range value give an empty optional, never a wrapped number.
 * parseSigned adds only a single leading minus, parseInt takes decimal that fits 32 bits, and
 * parseFloat must use all of its text and stay finite. The pair and list helpers fail as a whole
 * when any piece is bad.
 */
#include "psx/config/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace psx::config;

TEST(NumberText, UnsignedFollowsTheBaseRule) {
    struct Case {
        const char* text;
        int base;
        std::optional<std::uint32_t> expected;
    };
    // Worked cases: "010" in base 0 is octal 8, but "08" fails because 8 is not an octal digit.
    // "0x" has no digits after its prefix. Base 16 accepts the prefix and base 10 does not.
    // 4294967295 is the largest 32-bit value, so one more fails. Base 36 reaches 'z' = 35, and
    // base 37 is refused.
    const Case cases[] = {
        {"0x1F", 0, 31u},
        {"0X1f", 0, 31u},
        {"010", 0, 8u},
        {"0", 0, 0u},
        {"08", 0, std::nullopt},
        {"0x", 0, std::nullopt},
        {"1F", 16, 31u},
        {"0x1F", 16, 31u},
        {"0x1F", 10, std::nullopt},
        {"4294967295", 10, 4294967295u},
        {"4294967296", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"", 0, std::nullopt},
        {"101", 2, 5u},
        {"z", 36, 35u},
        {"1", 37, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUnsigned(c.text, c.base), c.expected) << c.text << " base " << c.base;
    }
    // The 64-bit variant keeps the same rules: all sixteen F digits fit, and 2^64 overflows.
    EXPECT_EQ(parseUnsigned64("0xFFFFFFFFFFFFFFFF", 0), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parseUnsigned64("18446744073709551616", 10), std::nullopt);
}

TEST(NumberText, SignedTakesOnlyAMinusSign) {
    EXPECT_EQ(parseSigned("-0x10", 0), -16);
    // The minimum is accepted even though its magnitude is one past the maximum, so the sign has
    // to be applied before the range check.
    EXPECT_EQ(parseSigned("-9223372036854775808", 10), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseSigned("9223372036854775807", 10), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parseSigned("9223372036854775808", 10), std::nullopt);
    EXPECT_EQ(parseSigned("-9223372036854775809", 10), std::nullopt);
    EXPECT_EQ(parseSigned("-", 10), std::nullopt);
    EXPECT_EQ(parseSigned("+5", 10), std::nullopt);
    EXPECT_EQ(parseSigned("--5", 10), std::nullopt);
    // The base-0 prefix is looked for after the minus, so "-010" is octal −8.
    EXPECT_EQ(parseSigned("-010", 0), -8);
}

TEST(NumberText, IntIsDecimalOnlyAndFitsThirtyTwoBits) {
    EXPECT_EQ(parseInt("007"), 7);
    EXPECT_EQ(parseInt("-0"), 0);
    // One past INT32_MAX fails, while INT32_MIN is accepted.
    EXPECT_EQ(parseInt("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parseInt("2147483648"), std::nullopt);
    EXPECT_EQ(parseInt("12a"), std::nullopt);
    EXPECT_EQ(parseInt("0x5"), std::nullopt);
    EXPECT_EQ(parseInt("-"), std::nullopt);
    EXPECT_EQ(parseInt("+3"), std::nullopt);
    EXPECT_EQ(parseInt(""), std::nullopt);
}

TEST(NumberText, FloatMustBeWholeAndFinite) {
    EXPECT_EQ(parseFloat("1.5"), 1.5f);
    EXPECT_EQ(parseFloat("-2e-1"), -0.2f);
    EXPECT_EQ(parseFloat("1.5x"), std::nullopt);
    EXPECT_EQ(parseFloat(" 1.5"), std::nullopt);
    // 1e39 is beyond the largest float, so it is refused rather than turned into infinity.
    EXPECT_EQ(parseFloat("1e39"), std::nullopt);
    EXPECT_EQ(parseFloat("inf"), std::nullopt);
    EXPECT_EQ(parseFloat(""), std::nullopt);
}

TEST(NumberText, PairNeedsExactlyTwoNumbersAroundTheSeparator) {
    // In base 16 a side may be bare hex or carry 0x. Both sides must parse, and there must be
    // exactly one separator.
    const auto pair = parsePair("80010000,0x801FFFFF", {',', 16});
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->first, 0x80010000u);
    EXPECT_EQ(pair->second, 0x801FFFFFu);
    EXPECT_EQ(parsePair("100,200,300", {',', 10}).has_value(), false);
    EXPECT_EQ(parsePair(",5", {',', 10}).has_value(), false);
    EXPECT_EQ(parsePair("5,", {',', 10}).has_value(), false);
    EXPECT_EQ(parsePair("5", {',', 10}).has_value(), false);
    // With base 0, each side chooses its own base from its prefix: "010" is 8 and "0x10" is 16.
    const auto colon = parsePair("010:0x10", {':', 0});
    ASSERT_TRUE(colon.has_value());
    EXPECT_EQ(colon->first, 8u);
    EXPECT_EQ(colon->second, 16u);
}

TEST(NumberText, SplitListDropsEmptyEntries) {
    // The second argument is a set of separator characters, so both the comma and the space split.
    // Empty pieces from adjacent or edge separators are dropped.
    EXPECT_EQ(splitList(",,a, b,,c,", ", "), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(splitList("", ",").empty());
    EXPECT_TRUE(splitList(",,", ",").empty());
    // An empty separator set never splits, so the whole text is one piece.
    EXPECT_EQ(splitList("a b", ""), (std::vector<std::string_view>{"a b"}));
}

TEST(NumberText, UnsignedListFailsWhole) {
    // Tabs separate as well as commas and spaces. One unparsable entry fails the whole list.
    EXPECT_EQ(parseUnsignedList("1, 2\t3", 10), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(parseUnsignedList("1,x", 10), std::nullopt);
    // Text with no entries gives an empty list, not a failure.
    EXPECT_EQ(parseUnsignedList("", 10), std::vector<std::uint32_t>{});
    EXPECT_EQ(parseUnsignedList(" ,\t", 10), std::vector<std::uint32_t>{});
    EXPECT_EQ(parseUnsignedList("0x10 010 10", 0), (std::vector<std::uint32_t>{16, 8, 10}));
}

}  // namespace
