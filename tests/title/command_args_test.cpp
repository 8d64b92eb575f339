/*
 * Checks how CommandArgs splits a line at blanks, and how its typed accessors and padButtonBit
 * accept a word only when all of it parses.
 */
#include "psx/debug/CommandArgs.h"

#include <gtest/gtest.h>

#include "psx/input/pad_buttons.h"

namespace {

using psx::debug::CommandArgs;

TEST(CommandArgs, SplitsAtBlanksAndKeepsTheRestAsTyped) {
    const CommandArgs padded("  pick   3  ");
    ASSERT_EQ(padded.words.size(), 2u);
    EXPECT_EQ(padded.word(0), "pick");
    // A word index past the end reads as empty instead of failing.
    EXPECT_EQ(padded.word(2), "");
    EXPECT_EQ(padded.rest(1), "3");

    const CommandArgs lineEnd("say\thello  world\r\n");
    ASSERT_EQ(lineEnd.words.size(), 3u);
    // rest keeps the inner blanks as typed and drops the trailing line end.
    EXPECT_EQ(lineEnd.rest(1), "hello  world");
    EXPECT_EQ(lineEnd.rest(3), "");

    EXPECT_TRUE(CommandArgs(" \t\r\n").words.empty());
    EXPECT_TRUE(CommandArgs("").words.empty());
}

TEST(CommandArgs, TypedAccessorsNeedTheWholeWord) {
    EXPECT_EQ(CommandArgs("v 0x1F").hex(1), 0x1Fu);
    EXPECT_EQ(CommandArgs("v 1F").hex(1), 0x1Fu);
    EXPECT_FALSE(CommandArgs("v 0x").hex(1));
    // Nine hex digits exceed 32 bits, so the word is refused.
    EXPECT_FALSE(CommandArgs("v 100000000").hex(1));
    EXPECT_FALSE(CommandArgs("v").hex(1));

    EXPECT_EQ(CommandArgs("v 42").number(1), 42u);
    EXPECT_FALSE(CommandArgs("v 12ab").number(1));

    EXPECT_EQ(CommandArgs("v -2147483648").integer(1), INT32_MIN);
    // One past INT32_MAX is refused rather than wrapped.
    EXPECT_FALSE(CommandArgs("v 2147483648").integer(1));

    EXPECT_EQ(CommandArgs("v 1.5").decimal(1), 1.5f);
    EXPECT_FALSE(CommandArgs("v 1.5x").decimal(1));
}

TEST(CommandArgs, PadButtonBitTakesNamesThenMasks) {
    EXPECT_EQ(psx::debug::padButtonBit("cross"), psx::input::button::cross);
    EXPECT_EQ(psx::debug::padButtonBit("0x4000"), 1u << 14);
    // Without 0x, the word is still read as a hexadecimal mask.
    EXPECT_EQ(psx::debug::padButtonBit("4000"), 1u << 14);
    EXPECT_EQ(psx::debug::padButtonBit("0"), 0u);
    EXPECT_EQ(psx::debug::padButtonBit("Cross"), 0u);  // names match with their case
}

}  // namespace
