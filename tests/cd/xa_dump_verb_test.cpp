// The debug verb that decodes an XA channel of the open disc into a WAV file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "psx/debug/DebugCommands.h"
#include "psx/game/Game.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/null_runtime.h"
#include "test_discs.h"

namespace {

// The test disc's two-sector XA clip, dumped from channel 0 into a WAV of a
// scratch directory.
class XaDumpVerb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game->disc.openImage(cdtest::discs().data.string()));
        clip = game->disc.findFile("XA/ST4.XA");
        ASSERT_TRUE(clip);
    }

    // The verb's reply for 0 seconds, which means its default.
    std::string dump() {
        std::string reply;
        game->debugCommands.run(psx::debug::CommandArgs("xadump 0 " + std::to_string(clip->lba) + " " + wav + " 0"),
                                [&](std::string_view line) { reply = line; });
        return reply;
    }

    const std::unique_ptr<Game> game = testsupport::makeGame();
    std::optional<psx::cd::IsoExtent> clip;
    const testsupport::ScratchDirectory directory{"xadump"};
    const std::string wav = (directory / "clip.wav").string();
};

TEST_F(XaDumpVerb, AChannelThatEndsEarlyGivesItsRealFrameCount) {
    const std::string reply = dump();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(reply, match, std::regex("xadump -> (.*) \\((\\d+) frames @ 44100 Hz\\)"))) << reply;
    EXPECT_EQ(match[1], wav);
    const unsigned long frames = std::stoul(match[2]);
    EXPECT_GT(frames, 4032ul * 44100 / 18900) << "the clip's two sectors are all there";
    EXPECT_LT(frames, 3ul * 44100) << "0 seconds means 3, and the channel ended before them";
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 4 * frames);
}

// A clip that runs out of room (a file-size limit stands in for a full
// disk) keeps the whole frames written, with its sizes patched to them, and
// the reply names the cause.
TEST_F(XaDumpVerb, AClipThatRunsOutOfRoomKeepsWhatItWroteAndSaysWhy) {
    constexpr unsigned kKeptFrames = 1'000;
    // The header, the frames kept and half a frame fit.
    const std::string reply = testsupport::text_with_room(44 + 4 * kKeptFrames + 2, [&] { return dump(); });

    const std::string cause = "xadump: cannot write " + wav + ": could not write " + wav + ": File too large";
    EXPECT_TRUE(reply.starts_with(cause + "; the file keeps 1000 of ")) << reply;
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(wav);
    ASSERT_EQ(bytes.size(), 44 + 4 * kKeptFrames);
    const auto le32 = [&](std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    EXPECT_EQ(le32(4), 36 + 4 * kKeptFrames);
    EXPECT_EQ(le32(40), 4 * kKeptFrames);
}

// Over the endpoint the clip lands in the endpoint's own directory, and the
// disc image in use, the player's own, can be neither read nor written over
// by any name.
TEST_F(XaDumpVerb, TheEndpointWritesItsClipInItsDirectoryAndNeverNamesTheDisc) {
    const std::filesystem::path disc = cdtest::discs().data;
    const std::vector<std::uint8_t> before = testsupport::readBytes(disc);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    std::filesystem::create_directories("scratch/debug");
    std::filesystem::create_hard_link(disc, "scratch/debug/game.chd");
    const auto serve = [&](const std::string& line) {
        std::string out;
        game->dbgServer.runCommand(game->core, line, out);
        return out;
    };
    const std::string lba = std::to_string(clip->lba);
    const std::string refused =
        "refused: 'scratch/debug/game.chd' names the player's disc image, which no path sent to the debug server may "
        "name\n";
    EXPECT_EQ(serve("xadump 0 " + lba + " scratch/debug/game.chd 0"), refused);
    EXPECT_EQ(serve("state load scratch/debug/game.chd"), refused);
    EXPECT_EQ(serve("state save scratch/debug/game.chd"), refused);
    EXPECT_TRUE(
        serve("xadump 0 " + lba + " scratch/debug/clip.wav 0").starts_with("xadump -> scratch/debug/clip.wav ("));
    EXPECT_TRUE(std::filesystem::exists("scratch/debug/clip.wav"));
    std::filesystem::current_path(previous);
    EXPECT_EQ(testsupport::readBytes(disc), before);
}

}  // namespace
