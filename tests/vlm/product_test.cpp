// The product on the stub's disc, as a player starts it without a window:
// it boots the title, plays the stub's front end into resident play and
// ends after the headless run's steps.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "support/files.h"
#include "support/tool_run.h"

namespace {

using testsupport::lines_with;

TEST(StubProduct, PlaysTheFrontEndIntoResidentPlayAndEndsWell) {
    const testsupport::ScratchDirectory scratch("vlm-product");
    std::filesystem::create_directories(scratch / "work");
    // A fresh home and working directory, the stub's disc and no sound card;
    // the X server is the test's own (see CMakeLists.txt).
    const testsupport::ToolRun run = testsupport::runProgram({
        "env",
        "-u",
        "APPDIR",
        "-u",
        "ORVANTA_DISC",
        "-u",
        "ORVANTA_SHOW_WINDOW",
        "-u",
        "ORVANTA_NATIVE_FRAMES",
        "-C",
        (scratch / "work").string(),
        "HOME=" + (scratch / "home").string(),
        "XDG_CONFIG_HOME=" + (scratch / "config").string(),
        std::string("ORVANTA_VLM_DISC=") + ORVANTA_STUB_DISC,
        "ORVANTA_DEBUG=guest",
        "SDL_AUDIO_DRIVER=dummy",
        ORVANTA_TOOL_ORVANTA,
    });
    ASSERT_EQ(run.status, 0) << run.output;
    const auto count = [&](std::string_view text) { return lines_with(run.output, text).size(); };
    EXPECT_EQ(count("[vlm-boot] guest main 0x8007A9E8 synchronous prefix returned; finite FrameDriver boot owns "
                    "overlay initialization and the outer loop"),
              1u);
    EXPECT_EQ(count("[vlm-boot] finite FrameDriver completed guest main's overlay initialization"), 1u);
    EXPECT_EQ(count("[vlm-frame] front-end poll returned event 1"), 1u);
    // The stub traces every resident update it runs.
    EXPECT_GT(count("[guest] 8007B254("), 90u) << run.output;
    EXPECT_EQ(count("reached its run budget of 120 step(s)"), 1u);
}

}  // namespace
