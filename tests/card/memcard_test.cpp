/*
 * Tests the card image file and the BIOS file calls that work on it. The image tests cover making
 * a blank card, padding a short one, and refusing foreign or oversize files while leaving them
 * untouched. They also cover replacing the image through a link, failing whole on a full disk in a
 * child process, snapshots and path resolution. The call tests drive open, seek, read, write,
 * close, scans and erase through the fixture's b0, then check raw frames. Frame 0 is the header,
 * frames 1 to 15 are the directory entries, and block n spans frames 64n to 64n+63, 8192 bytes
 * each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "card_fixture.h"
#include "keplin/content.h"
#include "psx/state/state_files.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

namespace {

using cardtest::CardTest;
using cardtest::readBytes;
using cardtest::writeBytes;
using knobtesting::captureLines;
using testsupport::anyLineContains;
using Frame = Memcard::Frame;

// The all-ones v0 with which the calls refuse.
constexpr std::uint32_t kFail = 0xFFFFFFFF;
// Open mode bit that makes the file; a block count may be ORed in from bit 16 up.
constexpr std::uint32_t kCreate = 0x200;
constexpr unsigned kOpen = 0x32, kSeek = 0x33, kRead = 0x34, kWrite = 0x35, kClose = 0x36;
constexpr unsigned kFirstFile = 0x42, kNextFile = 0x43, kErase = 0x45;

// XOR of the first 127 bytes. The last byte is left out because it holds the checksum this result
// is compared with.
std::uint8_t xorOf(const Frame& frame) {
    return static_cast<std::uint8_t>(std::accumulate(frame.begin(), frame.end() - 1, 0, std::bit_xor<>()));
}

// Byte i is i * 7 + seed modulo 256, so seed 9 begins 09 10 17 1E, the bytes one refusal message
// below quotes.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

// ---- the image file ----

TEST_F(CardTest, MissingImageBecomesABlankFormattedCard) {
    const auto lines = captureLines([&] { card().init(); });
    const std::vector<std::uint8_t> image = readBytes(cardPath);
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'C');
    // The header checksum: 'M' 0x4D XOR 'C' 0x43, with zeros elsewhere, gives 0x0E.
    EXPECT_EQ(image[127], 0x0E);
    // A free entry has state 0xA0, link 0xFFFF, and checksum 0xA0, since 0xA0 ^ 0xFF ^ 0xFF is
    // 0xA0.
    for (unsigned slot = 1; slot <= 15; ++slot) {
        const auto* entry = image.data() + slot * 128;
        EXPECT_EQ(entry[0], 0xA0) << slot;
        EXPECT_EQ(entry[8], 0xFF) << slot;
        EXPECT_EQ(entry[9], 0xFF) << slot;
        EXPECT_EQ(entry[127], 0xA0) << slot;
    }
    std::vector<std::uint8_t> blank(131072);
    std::ranges::copy(Memcard::formattedDirectory(), blank.begin());
    EXPECT_EQ(image, blank) << "every other byte is zero";
    EXPECT_TRUE(anyLineContains(lines, "[card] formatted blank card image (MC header + 15 free dir entries)"));
    EXPECT_TRUE(anyLineContains(lines, "[card] " + cardPath.string() + " (1024 frames / 128 KB)"));
}

TEST_F(CardTest, ShortImageIsPaddedAndKeepsItsBytes) {
    std::filesystem::create_directories(cardPath.parent_path());
    // 100000 bytes, short of a card's 131072, with a real directory at the start so it reads as a
    // card.
    std::vector<std::uint8_t> saved = pattern(100000, 3);
    std::ranges::copy(Memcard::formattedDirectory(), saved.begin());
    writeBytes(cardPath, saved);
    const auto lines = captureLines([&] { card().init(); });
    const std::vector<std::uint8_t> image = readBytes(cardPath);
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), image.begin()));
    // The missing 31072 bytes come back as zeros.
    EXPECT_TRUE(std::all_of(image.begin() + 100000, image.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(anyLineContains(lines, "formatted blank card"));
}

// Only a blank file becomes a blank card: anything else may be someone's
// data (another tool's image, a file chosen by mistake) and is never written.
TEST_F(CardTest, OnlyABlankImageIsFormattedAndAnythingElseIsLeftUntouched) {
    // Longer than a card by 64 bytes, with text at the start and a valid directory only at offset
    // 64, so it is not taken for a card.
    std::vector<std::uint8_t> foreignHeader = pattern(131072 + 64, 9);
    std::ranges::copy(std::string_view("123-456-STD"), foreignHeader.begin());
    std::ranges::copy(Memcard::formattedDirectory(), foreignHeader.begin() + 64);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool formatted;
        std::string found;
    };
    // found is the part of the refusal that quotes up to eight leading bytes against the 4D 43 a
    // card begins with, or gives a short file's size. Only the empty and all-zero files count as
    // blank.
    const std::vector<Case> cases = {
        {"foreign data", pattern(131072, 9), false, "it begins 09 10 17 1E 25 2C 33 3A where a card begins 4D 43"},
        {"another tool's header", foreignHeader, false, "it begins 31 32 33 2D 34 35 36 2D"},
        {"a short text file", std::vector<std::uint8_t>(3000, 'x'), false, "(3000 bytes)"},
        {"a lone M", {'M'}, false, "it begins 4D where"},
        {"all zeros", std::vector<std::uint8_t>(131072, 0), true, ""},
        {"empty", {}, true, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(cardPath.parent_path());
        writeBytes(cardPath, c.bytes);
        auto fresh = std::make_unique<Game>(runtime);
        const auto lines = captureLines([&] { fresh->memcard.init(); });
        // A refused file leaves the card closed.
        EXPECT_EQ(fresh->memcard.isOpen(), c.formatted) << c.name;
        const std::vector<std::uint8_t> image = readBytes(cardPath);
        if (c.formatted) {
            std::vector<std::uint8_t> blank(131072);
            std::ranges::copy(Memcard::formattedDirectory(), blank.begin());
            EXPECT_EQ(image, blank) << c.name;
            EXPECT_TRUE(anyLineContains(lines, "[card] formatted blank card image")) << c.name;
        } else {
            EXPECT_EQ(image, c.bytes) << c.name << ": the file is left untouched";
            EXPECT_TRUE(anyLineContains(lines, "[card:error] FAILED to open/create card image: " + cardPath.string() +
                                                   ": it is neither a memory card image nor blank"))
                << c.name;
            EXPECT_TRUE(anyLineContains(lines, c.found)) << c.name;
            EXPECT_TRUE(anyLineContains(lines, "it was left untouched")) << c.name;
        }
        // The file is removed each round, so the next case starts from its own bytes.
        std::filesystem::remove(cardPath);
    }
}

// An image of a card's size or less is a card (a short one padded with
// zeros). One with more bytes than a card holds may be anything: it is
// refused and left as it is, since putting a card back would cut its tail,
// and a snapshot of it names the cause.
TEST_F(CardTest, AnImageUpToACardsSizeIsTakenAndOneByteLongerIsLeftUntouched) {
    // One byte short, exact, one byte over, and 64 over a card's 131072.
    for (const std::size_t size : {131071u, 131072u, 131073u, 131136u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> image(size, 0x33);
        std::ranges::copy(Memcard::formattedDirectory(), image.begin());
        std::filesystem::create_directories(cardPath.parent_path());
        writeBytes(cardPath, image);
        auto fresh = std::make_unique<Game>(runtime);
        psx::input::CardSnapshot snapshot;
        // snapshot reads the file before any init; lines catches what it logs.
        auto lines = captureLines([&] { snapshot = fresh->memcard.snapshot(); });
        if (size <= 131072) {
            EXPECT_EQ(snapshot.bytes, image);
            fresh->memcard.init();
            EXPECT_TRUE(fresh->memcard.isOpen());
            // The accepted short file is padded with zeros on init.
            image.resize(131072, 0);
            EXPECT_EQ(readBytes(cardPath), image);
        } else {
            EXPECT_TRUE(snapshot.bytes.empty());
            // Exactly one line is expected, both for the snapshot and for the init after it, and
            // the file keeps every byte.
            EXPECT_EQ(lines, (std::vector<std::string>{"[card:error] cannot read the card image " + cardPath.string() +
                                                       ": " + cardPath.string() + " is larger than 131072 bytes"}));
            lines = captureLines([&] { fresh->memcard.init(); });
            EXPECT_FALSE(fresh->memcard.isOpen());
            EXPECT_EQ(readBytes(cardPath), image);
            EXPECT_EQ(lines, (std::vector<std::string>{"[card:error] FAILED to open/create card image: " +
                                                       cardPath.string() + ": it is " + std::to_string(size) +
                                                       " bytes, longer than a card image's 131072; it was left "
                                                       "untouched"}));
        }
        std::filesystem::remove(cardPath);
    }
}

// A state load puts a whole image in place at once: the card kept elsewhere
// and linked in stays linked, keeps its permissions, and the card reads and
// writes the new file from then on; no temporary stays behind.
TEST_F(CardTest, AWholeImageReplacesTheFileThroughItsLinkKeepingItsPermissions) {
    // The real file lies outside the saves directory with mode 0640, and cardPath is a link to it.
    const std::filesystem::path kept = directory / "kept" / "real.mcr";
    std::vector<std::uint8_t> old(131072, 0);
    std::ranges::copy(Memcard::formattedDirectory(), old.begin());
    writeBytes(kept, old);
    std::filesystem::permissions(kept, std::filesystem::perms(0640));
    std::filesystem::create_directories(cardPath.parent_path());
    std::filesystem::create_symlink(kept, cardPath);
    card().init();
    ASSERT_TRUE(card().isOpen());

    std::vector<std::uint8_t> image = pattern(131072, 5);
    std::ranges::copy(Memcard::formattedDirectory(), image.begin());
    std::string cause;
    // The fixed extent of 131072 makes the span require exactly a card's bytes.
    ASSERT_TRUE(card().replaceImage(std::span<const std::uint8_t, 131072>(image), cause)) << cause;
    EXPECT_TRUE(std::filesystem::is_symlink(cardPath));
    EXPECT_EQ(readBytes(kept), image);
    EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0640));
    Frame frame;
    frame.fill(0x99);
    ASSERT_TRUE(card().writeFrame(900, frame));
    // Frame 900 starts at byte 900 * 128 = 115200 of the file the link points to.
    EXPECT_EQ(readBytes(kept)[900 * 128], 0x99) << "the card writes the new file";
    EXPECT_EQ(card().snapshot().bytes, readBytes(kept));
    // Only the kept file may remain in its directory, so no temporary from the replacement
    // survives.
    for (const auto& entry : std::filesystem::directory_iterator(kept.parent_path())) {
        EXPECT_EQ(entry.path(), kept) << "no temporary stays";
    }
}

// Less than a card: the disk fills up part way through a new one.
constexpr std::uint64_t kRoomForLessThanACard = 60 << 10;

// A new card on a disk that fills up (a file-size limit stands in for it):
// the card stays closed, and a state save it refuses names the cause.
KEPLIN_SCENARIO(card_made_on_a_full_disk) {
    // The limit is set in the child the scenario runs in, so this test process can still write.
    testsupport::limit_file_size(kRoomForLessThanACard);
    testsupport::NullRuntime runtime;
    Game game(runtime);
    game.memcard.init();
    std::string error;
    const bool saved = psx::state::saveToFile(game.core, "refused.state", error);
    std::printf("%s\n", error.c_str());
    // Exit 0 only when the card stayed closed and the state save was refused.
    return game.memcard.isOpen() || saved ? 1 : 0;
}

// A new card is written whole or not at all: a full disk leaves no short
// card that later runs would take for the player's and fail to extend, the
// player reads the system's reason, and the next run with room makes it.
TEST_F(CardTest, ACardThatCannotBeWrittenWholeIsNotMadeAndTheNextRunWithRoomMakesIt) {
    const testsupport::ChildResult child = testsupport::run_scenario(
        "card_made_on_a_full_disk",
        {.env = {{"ORVANTA_CARD", cardPath.string()}}, .working_directory = directory.path().string()});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    // The cause quotes the temporary name: the card's path with .orvanta-tmp. appended and more
    // after it, so only this prefix is matched.
    const std::string cause = "cannot create it: could not write " + cardPath.string() + ".orvanta-tmp.";
    const auto refusal = testsupport::lines_with(
        child.err, "[card:error] FAILED to open/create card image: " + cardPath.string() + ": " + cause);
    ASSERT_EQ(refusal.size(), 1u) << child.err;
    // The rest of the line carries the system's reason for the failed write.
    EXPECT_NE(refusal[0].find(": File too large"), std::string::npos) << refusal[0];
    const auto stateRefusal =
        testsupport::lines_with(child.out, "the memory card is not open (" + cardPath.string() + ": " + cause);
    ASSERT_EQ(stateRefusal.size(), 1u) << child.out;
    // The state save's refusal quotes the same cause and continues after it.
    EXPECT_NE(stateRefusal[0].find(": File too large), so "), std::string::npos) << stateRefusal[0];
    // Neither a short card nor the temporary survives the failed write.
    EXPECT_TRUE(std::filesystem::is_empty(cardPath.parent_path())) << "neither a short card nor a temporary";

    // This process has no size limit, so the same path is now made whole.
    card().init();
    EXPECT_TRUE(card().isOpen());
    const std::vector<std::uint8_t> image = readBytes(cardPath);
    ASSERT_EQ(image.size(), 131072u);
    const auto formatted = Memcard::formattedDirectory();
    EXPECT_TRUE(std::equal(formatted.begin(), formatted.end(), image.begin()));
}

// A card that cannot be opened says why once, then answers "no card" quietly
// until the setting names another image.
TEST_F(CardTest, CardThatCannotBeOpenedIsReportedOnceWithItsCause) {
    // A directory at the card's path makes every open fail.
    std::filesystem::create_directories(cardPath);
    Frame bytes;
    bytes.fill(0x55);
    // Four attempts are made here (read, write, open and init), yet the expected lines hold a
    // single error.
    const auto lines = captureLines([&] {
        EXPECT_FALSE(card().readFrame(3, bytes));
        EXPECT_FALSE(card().writeFrame(3, bytes));
        EXPECT_EQ(b0(kOpen, guestText(kName, "bu00:SAVE"), kCreate), kFail);
        card().init();
    });
    EXPECT_FALSE(card().isOpen());
    // The refused read still fills its destination with zeros.
    EXPECT_EQ(bytes, Frame{}) << "the destination is zero-filled";
    EXPECT_EQ(lines, (std::vector<std::string>{"[card:error] FAILED to open/create card image: " + cardPath.string() +
                                               ": Is a directory"}));
    EXPECT_TRUE(std::filesystem::is_directory(cardPath));

    const std::filesystem::path other = directory / "other.mcr";
    knobtesting::RuntimeValue otherKnob{"ORVANTA_CARD", other.string()};
    // There is no init here: the write alone notices the changed setting and opens the new path.
    EXPECT_TRUE(card().writeFrame(3, bytes)) << "a new setting is tried at once";
    EXPECT_TRUE(card().isOpen());
    EXPECT_EQ(readBytes(other).size(), 131072u);
}

TEST_F(CardTest, FramesPastTheEndAreRefused) {
    Frame bytes;
    bytes.fill(1);
    const auto lines = captureLines([&] {
        // Frames run 0 to 1023, so 1024 is the first past the end.
        EXPECT_FALSE(card().readFrame(1024, bytes));
        EXPECT_FALSE(card().writeFrame(1024, bytes));
    });
    EXPECT_EQ(bytes, Frame{});
    EXPECT_TRUE(anyLineContains(lines, "read frame 1024 is past the end of a 1024-frame card — refusing"));
    EXPECT_TRUE(anyLineContains(lines, "write frame 1024 is past the end of a 1024-frame card — refusing"));
    bytes.fill(0x77);
    EXPECT_TRUE(card().writeFrame(1023, bytes));
    // The last byte of frame 1023 is 1023 * 128 + 127 = 131071, the file's last.
    EXPECT_EQ(readBytes(cardPath)[131071], 0x77) << "written through at once";
}

TEST_F(CardTest, SnapshotIdentifiesTheCardWithoutCreatingOne) {
    // Without a file, the snapshot holds a blank card's bytes and digest, and no file is made.
    const psx::input::CardSnapshot blank = card().snapshot();
    EXPECT_FALSE(std::filesystem::exists(cardPath));
    EXPECT_EQ(blank.identity.kind, psx::input::CardIdentity::kSha256);
    ASSERT_EQ(blank.bytes.size(), 131072u);
    EXPECT_EQ(blank.identity.digest, keplin::content::sha256(blank.bytes));

    Frame bytes;
    bytes.fill(0x42);
    card().writeFrame(500, bytes);
    const psx::input::CardSnapshot open = card().snapshot();
    EXPECT_EQ(open.bytes, readBytes(cardPath));
    EXPECT_NE(open.identity.digest, blank.identity.digest);

    // An empty file gives a snapshot with no bytes and kind kUnknown, and the snapshot logs why.
    std::filesystem::remove(cardPath);
    writeBytes(cardPath, {});
    auto other = std::make_unique<Game>(runtime);
    psx::input::CardSnapshot empty;
    const auto lines = captureLines([&] { empty = other->memcard.snapshot(); });
    EXPECT_EQ(empty.identity.kind, psx::input::CardIdentity::kUnknown);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_TRUE(
        anyLineContains(lines, "[card:error] cannot read the card image " + cardPath.string() + ": it is empty"));
}

TEST(CardPath, SettingThenTitleThenDefault) {
    const testsupport::ScratchDirectory config("orvanta-card-path");
    const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    const std::string user = (config / "orvanta").string();
    // Without a setting, the card lives under XDG_CONFIG_HOME/orvanta/saves; an empty string
    // counts as no setting.
    EXPECT_EQ(Memcard::resolvePath({}), user + "/saves/card.mcr");
    EXPECT_EQ(Memcard::resolvePath({"", nullptr}), user + "/saves/card.mcr");
    // A relative setting is placed under the user directory.
    EXPECT_EQ(Memcard::resolvePath({"saves/title.mcr", nullptr}), user + "/saves/title.mcr");
    // When the second field is given, it takes the place of orvanta as the directory under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(Memcard::resolvePath({"saves/title.mcr", "title"}), (config / "title" / "saves" / "title.mcr").string());
    knobtesting::RuntimeValue knob("ORVANTA_CARD", "  /tmp/mine.mcr ");
    // The knob wins over both, and it is trimmed of surrounding spaces.
    EXPECT_EQ(Memcard::resolvePath({"saves/title.mcr", nullptr}), "/tmp/mine.mcr");
}

// ---- BIOS file calls ----

TEST_F(CardTest, CreatedFileChainsFreeBlocksAndIsFoundAgain) {
    EXPECT_EQ(open("bu00:ABSENT", 1), kFail);
    // 3 << 16 asks for three blocks. They take entries 1, 2 and 3, with state 0x51 for the first,
    // 0x52 for the middle and 0x53 for the last.
    EXPECT_EQ(open("bu00:SAVE1", kCreate | 3 << 16), 3u);
    const Frame first = frame(1), middle = frame(2), last = frame(3);
    EXPECT_EQ(first[0], 0x51);
    // The size is read little-endian from byte 4.
    EXPECT_EQ(first[4] | first[5] << 8, 24576) << "three blocks of 8,192 bytes";
    EXPECT_EQ(first[8] | first[9] << 8, 1) << "next block 2, stored minus one";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data() + 10)), "SAVE1");
    EXPECT_EQ(middle[0], 0x52);
    EXPECT_EQ(middle[8] | middle[9] << 8, 2);
    EXPECT_EQ(last[0], 0x53);
    // The last entry's link is 0xFFFF, which ends the chain.
    EXPECT_EQ(last[8] | last[9] << 8, 0xFFFF);
    for (const Frame& entry : {first, middle, last}) {
        EXPECT_EQ(entry[127], xorOf(entry));
    }
    EXPECT_EQ(open("bu00:SAVE1", 1), 4u) << "a second open finds the file";
    EXPECT_EQ(frame(4)[0], 0xA0) << "nothing more was taken";
    // The card has 15 blocks and three are taken, so 13 is one too many.
    EXPECT_EQ(open("bu00:HUGE", kCreate | 13 << 16), kFail) << "only twelve blocks are left";
}

TEST_F(CardTest, FileBytesLieInTheirBlocksFrames) {
    ASSERT_EQ(open("bu00:A", kCreate), 3u);
    ASSERT_EQ(open("bu00:B", kCreate), 4u);  // block 2: frames 128..191
    const std::vector<std::uint8_t> data = pattern(200, 1);
    core().mem_write(kBuffer, data, cardtest::kMapped);
    // Worked: from offset 100, frame 128 takes 28 bytes (128 - 100), frame 129 takes the next 128,
    // and frame 130 takes the last 44. So f130[44] is the first byte left alone.
    EXPECT_EQ(b0(kSeek, 4, 100, 0), 100u);
    EXPECT_EQ(b0(kWrite, 4, kBuffer, 200), 0u);

    const Frame f128 = frame(128), f129 = frame(129), f130 = frame(130);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 28, f128.begin() + 100));
    EXPECT_TRUE(std::equal(data.begin() + 28, data.begin() + 156, f129.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 156, data.end(), f130.begin()));
    EXPECT_EQ(f130[44], 0);
    EXPECT_EQ(frame(64), Frame{}) << "block 1 untouched";

    EXPECT_EQ(b0(kSeek, 4, 100, 0), 100u);
    EXPECT_EQ(b0(kRead, 4, kBuffer + 0x1000, 200), 0u);
    std::vector<unsigned char> back(200);
    core().readBytes(kBuffer + 0x1000, back);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    // The read left the position at 100 + 200 = 300.
    EXPECT_EQ(b0(kSeek, 4, 0, 1), 300u) << "whence 1 counts from the position";
    EXPECT_EQ(b0(kSeek, 4, 0, 2), 8192u) << "whence 2 counts from the size";
}

TEST_F(CardTest, InputOutputStaysInsideTheBlocksTheFileOwns) {
    ASSERT_EQ(open("bu00:A", kCreate), 3u);
    ASSERT_EQ(open("bu00:B", kCreate), 4u);
    Frame neighbour;
    neighbour.fill(0x99);
    card().writeFrame(128, neighbour);
    core().mem_write(kBuffer, pattern(300, 5), cardtest::kMapped);

    EXPECT_EQ(b0(kSeek, 3, 8192, 0), 8192u) << "the end itself is a place";
    EXPECT_EQ(b0(kSeek, 3, 8193, 0), kFail);
    // Offset 0xFFFFFF00 is -256 as a 32-bit word. The refused 8193 left the position at 8192, so
    // this lands on 7936.
    EXPECT_EQ(b0(kSeek, 3, 0xFFFFFF00, 1), 8192u - 256);
    // -8192 from 7936 would be -256.
    EXPECT_EQ(b0(kSeek, 3, 0xFFFFE000, 1), kFail) << "before the start";
    EXPECT_EQ(b0(kSeek, 3, 8100, 0), 8100u);
    // 8100 + 200 = 8300 passes the end at 8192, so both transfers refuse; 92 bytes reach the end
    // exactly.
    EXPECT_EQ(b0(kWrite, 3, kBuffer, 200), kFail);
    EXPECT_EQ(b0(kRead, 3, kBuffer, 200), kFail);
    EXPECT_EQ(b0(kSeek, 3, 0, 1), 8100u) << "a refused transfer does not move";
    EXPECT_EQ(b0(kWrite, 3, kBuffer, 92), 0u) << "up to the end is fine";
    // B's first frame keeps its bytes, so no transfer spilled past A's block.
    EXPECT_EQ(frame(128), neighbour);
    EXPECT_EQ(b0(kRead, 3, kBuffer, 0xFFFFFFFF), kFail) << "huge lengths are refused before any copy";
}

TEST_F(CardTest, TransfersFollowTheChainAcrossBlocks) {
    ASSERT_EQ(open("bu00:A", kCreate), 3u);
    ASSERT_EQ(open("bu00:B", kCreate), 4u);
    // Erasing A frees block 1 while block 2 stays B's, which is why C's chain skips to 3.
    EXPECT_EQ(b0(kErase, guestText(kName, "bu00:A")), 1u);
    ASSERT_EQ(open("bu00:C", kCreate | 2 << 16), 5u);  // blocks 1 and 3
    // Links are stored minus one, so 2 here names block 3.
    EXPECT_EQ(frame(1)[8], 2) << "block 1 links to block 3";

    const std::vector<std::uint8_t> data = pattern(200, 11);
    core().mem_write(kBuffer, data, cardtest::kMapped);
    // 8100 = 63 * 128 + 36, so the write starts in frame 127 at byte 36. 92 bytes finish block 1,
    // and the other 108 start block 3 at frame 192.
    EXPECT_EQ(b0(kSeek, 5, 8100, 0), 8100u);
    EXPECT_EQ(b0(kWrite, 5, kBuffer, 200), 0u);
    const Frame tail = frame(127), head = frame(192);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 92, tail.begin() + 36));
    EXPECT_TRUE(std::equal(data.begin() + 92, data.end(), head.begin()));
    EXPECT_EQ(frame(128), Frame{}) << "block 2 belongs to B";
}

TEST_F(CardTest, ReadsASaveLaidOutByTheConsole) {
    std::filesystem::create_directories(cardPath.parent_path());
    std::vector<std::uint8_t> image(131072);
    std::ranges::copy(Memcard::formattedDirectory(), image.begin());
    // Writes one 128-byte entry in the console's layout: state at 0, a 32-bit little-endian size
    // at 4, a 16-bit link at 8, the name from 10, and the XOR of bytes 0 to 126 in byte 127.
    auto entry = [&](unsigned slot, std::uint8_t state, std::uint32_t size, std::uint16_t link, const char* name) {
        std::uint8_t* e = image.data() + slot * 128;
        std::fill_n(e, 128, 0);
        e[0] = state;
        for (unsigned i = 0; i < 4; ++i) {
            e[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        e[8] = static_cast<std::uint8_t>(link);
        e[9] = static_cast<std::uint8_t>(link >> 8);
        std::copy(name, name + std::strlen(name), e + 10);
        for (unsigned i = 0; i < 127; ++i) {
            e[127] ^= e[i];
        }
    };
    // A two-block save in blocks 4 and 7. Link 6 is stored minus one and names block 7, whose
    // entry ends the chain.
    entry(4, 0x51, 16384, 6, "BASLUS-00000GAME");
    entry(7, 0x53, 0, 0xFFFF, "");
    const std::vector<std::uint8_t> save = pattern(16384, 2);
    // Block n lies at byte n * 8192 of the image.
    std::copy(save.begin(), save.begin() + 8192, image.begin() + 4 * 8192);
    std::copy(save.begin() + 8192, save.end(), image.begin() + 7 * 8192);
    writeBytes(cardPath, image);

    EXPECT_EQ(b0(kFirstFile, guestText(kName, "bu00:BA*"), kDirent), kDirent);
    // The size sits at offset 24 and the first block at offset 32 of the directory entry.
    EXPECT_EQ(core().mem_r32(kDirent + 24), 16384u);
    EXPECT_EQ(core().mem_r32(kDirent + 32), 4u);
    ASSERT_EQ(open("bu00:BASLUS-00000GAME", 1), 3u);
    EXPECT_EQ(b0(kRead, 3, kBuffer, 16384), 0u);
    std::vector<unsigned char> back(16384);
    core().readBytes(kBuffer, back);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), save.begin()));
}

TEST_F(CardTest, ListingMatchesWholeNamesWithWildcards) {
    // The last name has 25 letters, more than an entry holds.
    for (const char* name : {"bu00:ABCD", "bu00:ABCD12", "bu00:ABCE1", "bu00:XYZ", "bu00:ABCDEFGHIJKLMNOPQRSTUVWXY"}) {
        ASSERT_NE(open(name, kCreate), kFail) << name;
    }
    auto listed = [&](const std::string& first) {
        std::vector<std::string> names;
        std::uint32_t found = b0(kFirstFile, guestText(kName, first), kDirent);
        while (found == kDirent) {
            // 21 zeroed chars end the string even when all 20 name bytes are used.
            char name[21] = {};
            for (unsigned i = 0; i < 20; ++i) {
                name[i] = static_cast<char>(core().mem_r8(kDirent + i));
            }
            names.emplace_back(name);
            found = b0(kNextFile, kDirent);
        }
        EXPECT_EQ(found, 0u);
        return names;
    };
    // The 25-letter name comes back cut to its first 19 letters.
    EXPECT_EQ(listed("bu00:ABCD*"), (std::vector<std::string>{"ABCD", "ABCD12", "ABCDEFGHIJKLMNOPQRS"}));
    EXPECT_EQ(listed("bu00:AB?D1"), std::vector<std::string>{}) << "the match covers the whole name";
    EXPECT_EQ(listed("bu00:AB?E1"), std::vector<std::string>{"ABCE1"});
    EXPECT_EQ(listed("bu00:*Z"), std::vector<std::string>{"XYZ"});
    EXPECT_EQ(listed("bu00:abcd"), std::vector<std::string>{}) << "case matters";

    EXPECT_EQ(b0(kFirstFile, guestText(kName, "bu00:XYZ"), kDirent), kDirent);
    // Word 0 holds X, Y, Z and a zero, little-endian. Word 6 is the size, 8192, and word 8 is the
    // first block, 4 for the fourth file made.
    const std::uint32_t expected[] = {0x005A5958, 0, 0, 0, 0, 0, 8192, 0, 4, 0};
    for (unsigned word = 0; word < 10; ++word) {
        EXPECT_EQ(core().mem_r32(kDirent + 4 * word), expected[word]) << "dirent word " << word;
    }
}

TEST_F(CardTest, ScanOfAnEmptyCardFindsNothing) {
    EXPECT_EQ(b0(kFirstFile, guestText(kName, "bu00:*"), kDirent), 0u);
    // An empty scan is still served, and a next call with 0 also returns 0.
    EXPECT_TRUE(served);
    EXPECT_EQ(b0(kNextFile, 0), 0u);
}

TEST_F(CardTest, EightFilesOpenAtOnceAndTheNinthIsRefused) {
    ASSERT_EQ(open("bu00:ONE", kCreate), 3u);
    // Descriptors 3 to 10 make eight open files.
    for (std::uint32_t fd = 4; fd <= 10; ++fd) {
        EXPECT_EQ(open("bu00:ONE", 1), fd);
    }
    EXPECT_EQ(open("bu00:ONE", 1), kFail);
    EXPECT_EQ(b0(kClose, 5), 5u);
    EXPECT_EQ(b0(kClose, 5), kFail);
    EXPECT_EQ(open("bu00:ONE", 1), 5u) << "the lowest free descriptor";
    // Descriptors below 3 are answered too: closing 1 returns 1, and seek and read on 0 return 0,
    // while 11 is refused.
    EXPECT_EQ(b0(kClose, 1), 1u);
    EXPECT_EQ(b0(kRead, 11, kBuffer, 1), kFail);
    EXPECT_EQ(b0(kSeek, 0, 5, 0), 0u);
    EXPECT_EQ(b0(kRead, 0, kBuffer, 1), 0u);
}

TEST_F(CardTest, EntriesOfUnknownStateKeepTheirBlocks) {
    std::filesystem::create_directories(cardPath.parent_path());
    std::vector<std::uint8_t> image(131072);
    std::ranges::copy(Memcard::formattedDirectory(), image.begin());
    image[1 * 128] = 0xA7;  // no card writes this state
    image[2 * 128] = 0xA1;  // the first block of a deleted save
    image[3 * 128] = 0x00;
    writeBytes(cardPath, image);

    std::uint32_t fd = 0;
    // Two blocks are asked for. Entries 1 and 3 count as used, so the file takes block 2 and then
    // block 4.
    const auto lines = captureLines([&] { fd = open("bu00:NEW", kCreate | 2 << 16); });
    EXPECT_EQ(fd, 3u);
    EXPECT_EQ(frame(1)[0], 0xA7) << "left alone";
    EXPECT_EQ(frame(2)[0], 0x51) << "a deleted save's block is free";
    EXPECT_EQ(frame(3)[0], 0x00);
    EXPECT_EQ(frame(4)[0], 0x53);
    EXPECT_TRUE(
        anyLineContains(lines, "[card:warn] directory entry 1 has the unknown state 0xA7; its block counts as used"));
    EXPECT_TRUE(
        anyLineContains(lines, "[card:warn] directory entry 3 has the unknown state 0x00; its block counts as used"));
}

TEST_F(CardTest, NamesThatRunIntoUnmappedMemoryAreRefused) {
    constexpr std::uint32_t kLastRamWord = 0x807FFFFC;  // the last word of RAM's last mirror
    ASSERT_EQ(open("bu00:KEEP", kCreate), 3u);
    // Four nonzero bytes fill RAM's last word, so no terminating zero lies before the name reaches
    // the end of RAM.
    core().mem_w32(kLastRamWord, 0x4B4B4B4B, cardtest::kMapped);
    std::vector<std::string> lines = captureLines([&] {
        EXPECT_EQ(b0(kOpen, kLastRamWord, kCreate), kFail);
        // Refusals differ by call: open gives kFail, while erase and first-file give 0.
        EXPECT_EQ(b0(kErase, kLastRamWord), 0u);
        EXPECT_EQ(b0(kFirstFile, kLastRamWord, kDirent), 0u);
    });
    for (const char* call : {"open", "erase", "firstfile"}) {
        EXPECT_TRUE(anyLineContains(lines, fmt::format("[card:error] {} refused: the name at 0x807FFFFC runs into "
                                                       "unmapped memory",
                                                       call)))
            << call;
    }
    EXPECT_EQ(frame(2)[0], 0xA0) << "nothing was created";
    EXPECT_EQ(frame(1)[0], 0x51) << "nothing was erased";
}

TEST_F(CardTest, EraseFreesEveryBlockButKeepsTheData) {
    ASSERT_EQ(open("bu00:GONE", kCreate | 2 << 16), 3u);
    core().mem_write(kBuffer, pattern(128, 4), cardtest::kMapped);
    ASSERT_EQ(b0(kWrite, 3, kBuffer, 128), 0u);
    const Frame data = frame(64);
    EXPECT_EQ(b0(kErase, guestText(kName, "bu00:GONE")), 1u);
    // Frame 5 was never used, so it shows what a free entry looks like.
    const Frame freeEntry = frame(5);
    EXPECT_EQ(frame(1), freeEntry);
    EXPECT_EQ(frame(2), freeEntry);
    // The data frame of block 1 keeps its bytes after the erase.
    EXPECT_EQ(frame(64), data);
    // A second erase finds no file and returns 0.
    EXPECT_EQ(b0(kErase, guestText(kName, "bu00:GONE")), 0u);
}

TEST_F(CardTest, WritesToTheStandardStreamsBecomeGuestLines) {
    guestText(kBuffer, "hello from the guest\n");
    std::uint32_t written = 0;
    const auto lines = captureLines([&] {
        // Descriptors 1 and 2 go to the log. The write to 1 returns the byte count, 21 including
        // the newline.
        written = b0(kWrite, 1, kBuffer, 21);
        b0(kWrite, 2, kBuffer, 5);
    });
    EXPECT_EQ(written, 21u);
    EXPECT_TRUE(anyLineContains(lines, "[guest-stdout] hello from the guest"));
    EXPECT_TRUE(anyLineContains(lines, "[guest-stderr:error] hello"));
    // Descriptor 7 is not open, so the write is refused.
    EXPECT_EQ(b0(kWrite, 7, kBuffer, 5), kFail);
}

TEST_F(CardTest, RawFrameCallsMoveOneFrame) {
    const std::vector<std::uint8_t> data = pattern(128, 8);
    core().mem_write(kBuffer, data, cardtest::kMapped);
    // 0x4E writes kBuffer to frame 200, and 0x4F below reads frame 200 back into kBuffer + 0x400;
    // both return 1.
    EXPECT_EQ(b0(0x4E, 0, 200, kBuffer), 1u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frame(200).begin()));
    EXPECT_EQ(b0(0x4E, 0, 200, 0), 1u) << "a probe writes nothing";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frame(200).begin()));
    EXPECT_EQ(b0(0x4F, 0, 200, kBuffer + 0x400), 1u);
    EXPECT_EQ(core().mem_r32(kBuffer + 0x400), core().mem_r32(kBuffer));

    EXPECT_EQ(b0(0x50), 0u);
    EXPECT_EQ(b0(0x5C), 1u);
    EXPECT_EQ(b0(0x4C), 1u);
    // 0x44 is left unserved and is logged once as unhandled.
    b0(0x44);
    EXPECT_FALSE(served);
    EXPECT_EQ(card().calls.unhandled(psx::platform::card::SyscallLog::b0, 0x44), 1u);
}

// Every A0 call is counted, served or not: three calls, one of them unhandled.
TEST_F(CardTest, CardA0CallsServeOnlyTheCompletionCalls) {
    core().gpr(4) = 0;
    EXPECT_TRUE(card().dispatchBiosA0(0xAB, core()));
    EXPECT_EQ(core().gpr(2), 1u);
    EXPECT_TRUE(card().dispatchBiosA0(0xAC, core()));
    EXPECT_FALSE(card().dispatchBiosA0(0x99, core()));
    EXPECT_EQ(card().calls.totalCalls(), 3u);
    EXPECT_EQ(card().calls.totalUnhandled(), 1u);
}

}  // namespace
