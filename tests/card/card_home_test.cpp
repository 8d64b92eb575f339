// Where the player's card lives without ORVANTA_CARD, and the move of one an
// older version left under scratch/ in the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/platform/Memcard.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using knobtesting::captureLines;
using testsupport::anyLineContains;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::ScopedEnv;
using testsupport::writeBytes;

// A place on another file system than the system's temporary directory,
// where a move cannot be a rename.
constexpr const char* kOtherFileSystem = "/dev/shm";
constexpr std::uint8_t kGuestMark = 0x77;
constexpr unsigned kGuestFrame = 40;
// Half a card: the copy runs out of room, a frame the guest writes does not.
constexpr std::uint64_t kFileSizeLimit = 64 << 10;

// A formatted card whose first data frame holds a mark, so that one card
// cannot pass for another.
std::vector<std::uint8_t> markedCard(std::uint8_t mark) {
    std::vector<std::uint8_t> bytes(psx::platform::card::kImageBytes, 0);
    const auto directory = Memcard::formattedDirectory();
    std::ranges::copy(directory, bytes.begin());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(directory.size()), 64, mark);
    return bytes;
}

std::size_t linesHolding(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class CardHomeTest : public ::testing::Test {
protected:
    CardHomeTest() : CardHomeTest(fs::temp_directory_path()) {}
    explicit CardHomeTest(const fs::path& configBase) : configRoot{"orvanta-card-config", configBase} {
        fs::create_directories(work);
        previous_ = fs::current_path();
        fs::current_path(work);
    }
    ~CardHomeTest() override { fs::current_path(previous_); }

    // The card a game of the null title opens, and the lines it logs.
    std::vector<std::string> openCard() {
        game = std::make_unique<Game>(runtime);
        return captureLines([&] { game->memcard.init(); });
    }

    testsupport::ScratchDirectory scratch{"orvanta-card-home"};
    testsupport::ScratchDirectory configRoot;
    ScopedEnv config{"XDG_CONFIG_HOME", configRoot.path().c_str()};
    const fs::path work = scratch / "work";
    const fs::path home = configRoot / "orvanta" / "saves" / "card.mcr";
    const fs::path old = work / "scratch" / "saves" / "card.mcr";
    testsupport::NullRuntime runtime;
    std::unique_ptr<Game> game;

private:
    fs::path previous_;
};

TEST_F(CardHomeTest, ANewPlayerGetsACardInTheUserDirectoryAndNoneInTheWorkingDirectory) {
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(fs::file_size(home), psx::platform::card::kImageBytes);
    EXPECT_FALSE(fs::exists(work / "scratch"));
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

// An old card kept elsewhere and linked in stays linked to its file: a
// relative link moved as it is would lead nowhere from the new place.
TEST_F(CardHomeTest, AnOldCardLinkedInStaysLinkedToItsFile) {
    const std::vector<std::uint8_t> saves = markedCard(0x5B);
    const fs::path kept = work / "kept" / "mine.mcr";
    writeBytes(kept, saves);
    fs::create_directories(old.parent_path());
    fs::create_symlink("../../kept/mine.mcr", old);
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_TRUE(fs::is_symlink(home));
    EXPECT_TRUE(fs::equivalent(home, kept));
    EXPECT_EQ(readBytes(kept), saves);
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
}

// The old folder lets the card be read but not removed: the card moves,
// both copies stay, and the player reads that the old one stayed and why,
// never that the card simply moved.
TEST_F(CardHomeTest, AMoveThatCannotRemoveTheOldCopySaysItStayedAndWhy) {
    const std::vector<std::uint8_t> saves = markedCard(0x5C);
    writeBytes(old, saves);
    const testsupport::LockedFolder locked(old.parent_path());
    if (!locked.locked()) {
        GTEST_SKIP() << "nothing here keeps " << old.parent_path() << " from removals: " << locked.reason();
    }
    const auto lines = openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(readBytes(home), saves);
    EXPECT_EQ(readBytes(old), saves);
    EXPECT_FALSE(anyLineContains(lines, "[card] the memory card moved"));
    EXPECT_TRUE(anyLineContains(
        lines, "[card:warn] the memory card moved from scratch/saves/card.mcr to " + home.string() +
                   ", but the old copy could not be removed and stays where it was: " + locked.reason()))
        << fmt::format("{}", fmt::join(lines, "\n"));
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

// The same card at both places can lose nothing: the move finishes once,
// with one line, and later runs say nothing. One file under both names (a
// link) is one card, and stays.
TEST_F(CardHomeTest, TheSameCardAtBothPlacesFinishesTheMoveOnce) {
    const std::vector<std::uint8_t> saves = markedCard(0x23);
    writeBytes(home, saves);
    writeBytes(old, saves);
    auto lines = openCard();
    EXPECT_EQ(linesHolding(lines, "[card] the memory card at scratch/saves/card.mcr was the same as " + home.string() +
                                      "; the old copy was removed"),
              1u);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(readBytes(home), saves);
    lines = openCard();
    EXPECT_EQ(linesHolding(lines, "scratch/saves/card.mcr"), 0u);

    fs::create_symlink(home, old);
    lines = openCard();
    EXPECT_EQ(linesHolding(lines, "scratch/saves/card.mcr"), 0u);
    EXPECT_TRUE(fs::is_symlink(old));
    EXPECT_EQ(readBytes(home), saves);
}

// The link's target is outside text: it is named with its controls escaped.
TEST_F(CardHomeTest, AnOldPlaceThatLinksToNothingIsNamedOnce) {
    fs::create_directories(old.parent_path());
    fs::create_symlink(scratch / "gone\n[card] forged.mcr", old);
    const auto lines = openCard();
    EXPECT_EQ(
        linesHolding(lines, "[card:warn] the old memory card place scratch/saves/card.mcr is a link to " +
                                (scratch / R"(gone\n[card] forged.mcr)").string() +
                                ", which does not exist; nothing was moved from it and " + home.string() + " is used"),
        1u);
    EXPECT_EQ(linesHolding(lines, "\n"), 0u);
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_EQ(fs::file_size(home), psx::platform::card::kImageBytes);
    EXPECT_TRUE(fs::is_symlink(old));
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

// The move when the two places lie on different file systems: a copy.
class CardMoveAcrossFileSystems : public CardHomeTest {
protected:
    CardMoveAcrossFileSystems() : CardHomeTest(kOtherFileSystem) {}

    void SetUp() override {
        struct stat working {};
        struct stat other {};
        ASSERT_EQ(::stat(scratch.path().c_str(), &working), 0);
        ASSERT_EQ(::stat(configRoot.path().c_str(), &other), 0);
        if (working.st_dev == other.st_dev) {
            GTEST_SKIP() << kOtherFileSystem << " is on the file system of " << scratch.path();
        }
    }
};

TEST_F(CardMoveAcrossFileSystems, TheCardIsCopiedWholeAndNeverThroughALinkPlantedBesideTheNewPlace) {
    const std::vector<std::uint8_t> saves = markedCard(0x66);
    writeBytes(old, saves);
    const fs::path victim = scratch / "victim.txt";
    writeBytes(victim, std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    fs::create_directories(home.parent_path());
    fs::create_symlink(victim, fs::path(home).concat(".tmp"));
    const auto lines = openCard();
    EXPECT_EQ(game->memcard.imagePath(), home.string());
    EXPECT_FALSE(fs::is_symlink(home));
    EXPECT_EQ(readBytes(home), saves);
    EXPECT_TRUE(readText(victim) == "mine") << "the planted link's target keeps its bytes";
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(anyLineContains(lines, "[card] the memory card moved from scratch/saves/card.mcr to " + home.string()));
}

// A disk that fills up during the copy (a file-size limit stands in for it,
// in a child process): the player reads the system's reason, and the card
// stays in use where it was, the guest's writes reaching it there, until a
// card is named.
KEPLIN_SCENARIO(card_move_on_a_full_disk) {
    testsupport::limit_file_size(kFileSizeLimit);
    testsupport::NullRuntime runtime;
    Game game(runtime);
    game.memcard.init();
    Memcard::Frame frame{};
    frame.fill(kGuestMark);
    std::printf("%s\n", game.memcard.imagePath().c_str());
    return game.memcard.writeFrame(kGuestFrame, frame) ? 0 : 1;
}

TEST_F(CardMoveAcrossFileSystems, AFullDiskNamesItsCauseAndTheCardStaysInUseWhereItWasUntilOneIsNamed) {
    std::vector<std::uint8_t> saves = markedCard(0x67);
    writeBytes(old, saves);
    const testsupport::ChildResult child = testsupport::run_scenario(
        "card_move_on_a_full_disk",
        {.env = {{"XDG_CONFIG_HOME", configRoot.path().string()}}, .working_directory = work.string()});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "scratch/saves/card.mcr\n");
    const auto refusal =
        testsupport::lines_with(child.err, "cannot move the memory card scratch/saves/card.mcr to " + home.string() +
                                               ": could not write " + home.string() + ".orvanta-tmp.");
    ASSERT_EQ(refusal.size(), 1u) << child.err;
    EXPECT_NE(refusal[0].find(": File too large; it is used where it is"), std::string::npos) << refusal[0];
    EXPECT_EQ(child.err.find("Input/output error"), std::string::npos) << child.err;
    EXPECT_TRUE(fs::is_empty(home.parent_path())) << "neither a card nor a temporary";
    std::fill_n(saves.begin() + kGuestFrame * psx::platform::card::kFrameBytes, psx::platform::card::kFrameBytes,
                kGuestMark);
    EXPECT_EQ(readBytes(old), saves);

    const fs::path named = scratch / "named.mcr";
    knobtesting::RuntimeValue knob("ORVANTA_CARD", named.string());
    openCard();
    EXPECT_EQ(game->memcard.imagePath(), named.string());
    EXPECT_EQ(readBytes(old), saves);
    EXPECT_FALSE(fs::exists(home));
}

}  // namespace
