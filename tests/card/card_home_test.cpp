// Where the player's card lives without ORVANTA_CARD, and the move of one an
// older version left under scratch/ in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/platform/Memcard.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using knobtesting::captureLines;
using testsupport::anyLineContains;
using testsupport::readBytes;
using testsupport::ScopedEnv;
using testsupport::writeBytes;

// A formatted card whose first data frame holds a mark, so that one card
// cannot pass for another.
std::vector<std::uint8_t> markedCard(std::uint8_t mark) {
    std::vector<std::uint8_t> bytes(psx::platform::card::kImageBytes, 0);
    const auto directory = Memcard::formattedDirectory();
    std::ranges::copy(directory, bytes.begin());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(directory.size()), 64, mark);
    return bytes;
}

class CardHomeTest : public ::testing::Test {
protected:
    CardHomeTest() {
        fs::create_directories(scratch / "work");
        previous_ = fs::current_path();
        fs::current_path(scratch / "work");
    }
    ~CardHomeTest() override { fs::current_path(previous_); }

    // The card a game of the null title opens, and the lines it logs.
    std::vector<std::string> openCard() {
        game = std::make_unique<Game>(runtime);
        return captureLines([&] { game->memcard.init(); });
    }

    testsupport::ScratchDirectory scratch{"orvanta-card-home"};
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch / "config").c_str()};
    const fs::path home = scratch / "config" / "orvanta" / "saves" / "card.mcr";
    const fs::path old = scratch / "work" / "scratch" / "saves" / "card.mcr";
    testsupport::NullRuntime runtime;
    std::unique_ptr<Game> game;

private:
    fs::path previous_;
};

TEST_F(CardHomeTest, ANewPlayerGetsACardInTheUserDirectoryAndNoneInTheWorkingDirectory) {
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(fs::file_size(home), psx::platform::card::kImageBytes);
    EXPECT_FALSE(fs::exists(scratch / "work" / "scratch"));
    EXPECT_EQ(fs::status(home.parent_path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CardHomeTest, AnOldCardIsMovedWithItsBytes) {
    const std::vector<std::uint8_t> saves = markedCard(0x5A);
    writeBytes(old, saves);
    const auto lines = openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(readBytes(home), saves);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(anyLineContains(lines, "[card] the memory card moved from scratch/saves/card.mcr to " + home.string()));
}

TEST_F(CardHomeTest, WithCardsAtBothPlacesTheNewIsKeptAndTheOldLeftWithAWord) {
    const std::vector<std::uint8_t> oldSaves = markedCard(0x11);
    const std::vector<std::uint8_t> newSaves = markedCard(0x22);
    writeBytes(old, oldSaves);
    writeBytes(home, newSaves);
    const auto lines = openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(readBytes(home), newSaves);
    EXPECT_EQ(readBytes(old), oldSaves);
    EXPECT_TRUE(anyLineContains(lines,
                                "[card:warn] a memory card from an older version is still at "
                                "scratch/saves/card.mcr; " +
                                    home.string() + " is used and the old one is left as it is"));
}

TEST_F(CardHomeTest, ANamedCardIsUsedAsItIsAndNothingMoves) {
    const std::vector<std::uint8_t> oldSaves = markedCard(0x33);
    writeBytes(old, oldSaves);
    const fs::path named = scratch / "mine.mcr";
    knobtesting::RuntimeValue knob("ORVANTA_CARD", named.string());
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), named.string());
    EXPECT_EQ(readBytes(old), oldSaves);
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(CardHomeTest, WithoutAUserDirectoryTheCardStaysInTheWorkingDirectory) {
    const ScopedEnv noHome("HOME", nullptr);
    const ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    const std::vector<std::uint8_t> saves = markedCard(0x44);
    writeBytes(old, saves);
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), "scratch/saves/card.mcr");
    EXPECT_EQ(readBytes(old), saves);
}

}  // namespace
