// The debug verb that decodes an XA channel of the open disc into a WAV file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "psx/debug/DebugCommands.h"
#include "psx/game/Game.h"
#include "support/files.h"
#include "support/null_runtime.h"
#include "test_discs.h"

namespace {

TEST(XaDumpVerb, AChannelThatEndsEarlyGivesItsRealFrameCount) {
    const std::unique_ptr<Game> game = testsupport::makeGame();
    ASSERT_TRUE(game->disc.openImage(cdtest::discs().data.string()));
    const std::optional<psx::cd::IsoExtent> clip = game->disc.findFile("XA/ST4.XA");
    ASSERT_TRUE(clip);
    const testsupport::ScratchDirectory directory("xadump");
    const std::string wav = (directory / "clip.wav").string();

    std::string reply;
    game->debugCommands.run(psx::debug::CommandArgs("xadump 0 " + std::to_string(clip->lba) + " " + wav + " 0"),
                            [&](std::string_view line) { reply = line; });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(reply, match, std::regex("xadump -> (.*) \\((\\d+) frames @ 44100 Hz\\)"))) << reply;
    EXPECT_EQ(match[1], wav);
    const unsigned long frames = std::stoul(match[2]);
    EXPECT_GT(frames, 4032ul * 44100 / 18900) << "the clip's two sectors are all there";
    EXPECT_LT(frames, 3ul * 44100) << "0 seconds means 3, and the channel ended before them";
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 4 * frames);
}

}  // namespace
