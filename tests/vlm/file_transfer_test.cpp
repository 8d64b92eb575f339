/*
 * Drives the guest's file transfer routine and its loader through guest calls on a disc machine
 * and checks each outcome: the value returned in v0, the exact refusal line with its cause, and
 * whether the CD mode routine was reached. One test reads back the copied bytes, and another
 * checks that a missing file ends the loader after a single refusal. The DamagedDisc fixture
 * builds one disc image for the whole suite and corrupts part of its file data. Its test checks
 * that a refused transfer leaves the bytes it copied to run, rather than code translated earlier
 * at that address.
 */
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cpu/MipsrecExecutor.h"
#include "game/cd/FileTransfer.h"
#include "game/execution/guest_calls.h"
#include "support/files.h"
#include "support/tool_run.h"
#include "vlm/disc_machine.h"

namespace {

using testsupport::captureLines;
using vlmtest::DiscMachine;
using vlmtest::kMapped;
using vlmtest::kTestStrings;

constexpr std::uint32_t kTransfer = 0x80082608;
constexpr std::uint32_t kLoadFile = 0x80082728;
constexpr std::uint32_t kCdMode = 0x80090D40;
constexpr std::uint32_t kRetryWord = 0x800A15A8;
constexpr std::uint32_t kEndPage = 0x801FF000;  // 4,096 bytes below the end of main RAM

// Passes the path address and the destination as the two call arguments from a fixed return site,
// and hands back the routine's v0.
std::uint32_t callWith(Core& core, std::uint32_t routine, std::uint32_t name, std::uint32_t destination) {
    const std::array<std::uint32_t, 2> arguments{name, destination};
    return vlm::callGuestToReturn(core, {.site = {routine, 0x80082750}, .arguments = arguments, .owner = "test"});
}

// Rebuilds the exact error line the transfer logs, with both addresses as eight hex digits, so a
// test can compare whole lines.
std::string refusal(std::uint32_t name, std::uint32_t destination, std::string_view reason) {
    return fmt::format("[vlm-file:error] refused 0x{:08X} -> 0x{:08X}: {}", name, destination, reason);
}

// kEndPage plus 4,096 is 0x80200000, the end of main RAM. FITS.BIN fills that last page exactly
// and returns 4096, while OVER.BIN at the same page is refused. The name addresses 0x00100000,
// 0x80200000 and 0 all fall outside the accepted range, and so does the destination 0x1F800000.
TEST(FileTransfer, CopiesWholeFilesOrRefusesWithTheCause) {
    struct Case {
        const char* path;  // null: the name address is `name`
        std::uint32_t name;
        std::uint32_t destination;
        std::uint32_t v0;
        const char* reason;  // null: no refusal
    };
    const std::vector<Case> cases = {
        {"\\TEST\\FITS.BIN;1", kTestStrings, kEndPage, 4096, nullptr},
        {"\\TEST\\OVER.BIN;1", kTestStrings, kEndPage, 0, "the file does not fit in guest RAM at that destination"},
        {"\\TEST\\EMPTY.BIN;1", kTestStrings, 0x80100000, 1, nullptr},
        {nullptr, 0x00100000, 0x80100000, 0, "the path pointer is not guest RAM"},
        {nullptr, 0x80200000, 0x80100000, 0, "the path pointer is not guest RAM"},
        {"\\TEST\\FITS.BIN;1", kTestStrings, 0x1F800000, 0, "the destination is not guest RAM"},
        {"\\TEST\\NONE.BIN;1", kTestStrings, 0x80100000, 0, "the disc has no such file"},
        {"", kTestStrings, 0x80100000, 0, "the path is empty or longer than a disc name can be"},
        {nullptr, 0, 0x80100000, 0, "the path pointer is not guest RAM"},
    };
    for (const Case& c : cases) {
        DiscMachine m;
        if (c.path != nullptr) {
            m.putString(c.name, c.path);
        }
        // Seeded with all ones, so a call that never set v0 cannot pass for an expected 0.
        std::uint32_t v0 = 0xFFFFFFFF;
        const auto lines = captureLines("guest", [&] { v0 = callWith(m.core(), kTransfer, c.name, c.destination); });
        // Failures are labelled by the path, or by the name address in hex when no string was
        // placed.
        const std::string what = c.path != nullptr ? c.path : fmt::format("0x{:08X}", c.name);
        EXPECT_EQ(v0, c.v0) << what;
        const auto refused = testsupport::linesStartingWith(lines, "[vlm-file:error] ");
        if (c.reason == nullptr) {
            EXPECT_TRUE(refused.empty()) << what;
            // Only an accepted transfer reaches the CD mode routine, exactly once. The first 20
            // characters of its call line cover the address and all four arguments.
            EXPECT_EQ(vlmtest::callsOf(lines, kCdMode).size(), 1u) << what;
            EXPECT_EQ(vlmtest::callsOf(lines, kCdMode).front().substr(0, 20), "80090D40(B, 0, 0, 0)");
            continue;
        }
        ASSERT_EQ(refused.size(), 1u) << what;
        EXPECT_EQ(refused.front(), refusal(c.name, c.destination, c.reason));
        // A refusal returns before the CD mode call, so no call line may appear.
        EXPECT_TRUE(vlmtest::callsOf(lines, kCdMode).empty()) << what;
    }
}

// The image's FITS.BIN holds the text "TEST/FITS.BIN " repeated. The expected bytes are that text
// cut to 4,096, read back byte by byte from kEndPage up to the end of RAM.
TEST(FileTransfer, TheFileLandsAtItsDestination) {
    DiscMachine m;
    m.putString(kTestStrings, "\\TEST\\FITS.BIN;1");
    ASSERT_EQ(callWith(m.core(), kTransfer, kTestStrings, kEndPage), 4096u);
    std::string landed;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        landed.push_back(static_cast<char>(m.core().mem_r8(kEndPage + i)));
    }
    std::string filler;
    while (filler.size() < 4096) {
        filler += "TEST/FITS.BIN ";
    }
    EXPECT_EQ(landed, filler.substr(0, 4096));
}

// The retry word starts at 7 and must read 0 afterwards. The loader must log exactly two errors,
// the one refusal and the give-up line, and no warnings.
TEST(FileTransfer, TheLoaderGivesUpOnAMissingFileAfterOneAttempt) {
    DiscMachine m;
    m.putString(kTestStrings, "\\TEST\\NONE.BIN;1");
    m.core().mem_w32(kRetryWord, 7, kMapped);
    std::uint32_t v0 = 0xFFFFFFFF;
    const auto lines = captureLines("guest", [&] { v0 = callWith(m.core(), kLoadFile, kTestStrings, 0x80100000); });
    EXPECT_EQ(v0, 0u);
    EXPECT_EQ(m.core().mem_r32(kRetryWord), 0u);
    const auto errors = testsupport::linesStartingWith(lines, "[vlm-file:error] ");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], refusal(kTestStrings, 0x80100000, "the disc has no such file"));
    EXPECT_EQ(errors[1], "[vlm-file:error] gave up on 0x80180000 -> 0x80100000 after at most 3 attempts");
    EXPECT_TRUE(testsupport::linesStartingWith(lines, "[vlm-file:warn] ").empty());
}

// NOISE.BIN: a routine answering 2 in its first bytes, then noise, which
// no codec shrinks much. The image writes its hunks in order, and the noise
// fills nearly all of them between the header and the hunk map: the second
// half of that data lies in the file's later hunks, far past its first
// sector, and is damaged in place.
class DamagedDisc : public testing::Test {
protected:
    // Ten 4,096-byte pages of noise.
    static constexpr std::uint32_t kNoiseBytes = 40960;
    // The header holds the hunk map's file offset as 8 big-endian bytes starting at this offset.
    static constexpr std::size_t kMapOffsetField = 40;  // big-endian, in the header

    // Runs once for the whole suite. The fixed seed 41 gives the same noise on every run, and the
    // first eight bytes are replaced with the routine before the tree is packed.
    static void SetUpTestSuite() {
        std::vector<std::uint8_t> noise(kNoiseBytes);
        std::mt19937 random(41);
        std::generate(noise.begin(), noise.end(), [&] { return static_cast<std::uint8_t>(random()); });
        const std::array<std::uint8_t, 8> answersTwo{0x08, 0x00, 0xE0, 0x03, 0x02, 0x00, 0x02, 0x24};
        std::copy(answersTwo.begin(), answersTwo.end(), noise.begin());
        testsupport::writeBytes(scratch() / "source" / "TEST" / "NOISE.BIN", noise);
        const auto run =
            testsupport::runMkdisc({"--data-frames", "400", (scratch() / "source").string(), image().string()});
        ASSERT_EQ(run.status, 0) << run.output;

        std::vector<std::uint8_t> bytes = testsupport::readBytes(image());
        std::size_t map = 0;
        // Each pass shifts the value left by one byte and ORs in the next one, so the first header
        // byte ends up most significant.
        for (std::size_t i = 0; i < 8; ++i) {
            map = map << 8 | bytes.at(kMapOffsetField + i);
        }
        // The map must lie past the noise, and inside the file, before the half from map/2 up to
        // the map is touched.
        ASSERT_GT(map, kNoiseBytes);
        ASSERT_LE(map, bytes.size());
        // XOR with 0x5A flips bytes in place from the midpoint of the map offset up to the map.
        // With the map at 50,000, for example, bytes 25,000 through 49,999 change and the file's
        // first sector stays intact.
        std::for_each(bytes.begin() + static_cast<std::ptrdiff_t>(map / 2),
                      bytes.begin() + static_cast<std::ptrdiff_t>(map), [](std::uint8_t& byte) { byte ^= 0x5A; });
        testsupport::writeBytes(image(), bytes);
    }

    // A function-local static, so SetUpTestSuite and every test share the one directory created on
    // first use.
    static testsupport::ScratchDirectory& scratch() {
        static testsupport::ScratchDirectory directory("vlm-damaged-disc");
        return directory;
    }
    static std::filesystem::path image() { return scratch() / "damaged.chd"; }
};

// Calls a routine with no arguments and returns its v0.
std::uint32_t callAt(Core& core, std::uint32_t routine) {
    return vlm::callGuestToReturn(core, {.site = {routine, 0x80082750}, .owner = "test"});
}

TEST_F(DamagedDisc, ARefusedTransferDropsCodeOverWhatItCopied) {
    DiscMachine m;
    m.openDisc(image().c_str());
    constexpr std::uint32_t kDestination = 0x80100000;
    // A routine answering 1 in an image of the test's own, translated before
    // the transfer lands over it.
    m.core().imageCatalog().activate("test destination", {0x00100000, 0x00100000 + kNoiseBytes}, 0);
    m.core().mem_w32(kDestination, 0x03E00008, kMapped);
    m.core().mem_w32(kDestination + 4, 0x24020001, kMapped);
    ASSERT_EQ(callAt(m.core(), kDestination), 1u);

    m.putString(kTestStrings, "\\TEST\\NOISE.BIN;1");
    // The script sets the retry word to 1 at each CD mode call. Here the loader makes three
    // attempts, where the missing-file test saw one.
    m.script().add({.routine = kCdMode, .store = {kRetryWord, 1, 4}});
    std::uint32_t v0 = 0xFFFFFFFF;
    const auto lines = captureLines("guest", [&] { v0 = callWith(m.core(), kLoadFile, kTestStrings, kDestination); });
    EXPECT_EQ(v0, 0u);
    const std::string unreadable = refusal(kTestStrings, kDestination, "a sector of the file could not be read");
    // Each of the three attempts is refused with the unreadable-sector cause. On failure the whole
    // log is printed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), unreadable), 3) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_TRUE(testsupport::anyLineContains(lines, "transfer attempt 2 of 3 read nothing for 0x80180000"));
    EXPECT_TRUE(testsupport::anyLineContains(lines, "gave up on 0x80180000 -> 0x80100000 after at most 3 attempts"));
    // The file's intact first bytes answer 2, so getting 2 here shows the earlier translation that
    // answered 1 was dropped.
    EXPECT_EQ(callAt(m.core(), kDestination), 2u) << "the copied bytes run, not the stale translation";
}

}  // namespace
