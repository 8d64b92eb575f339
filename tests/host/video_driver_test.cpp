// The video driver the host names before SDL brings video up, and what a
// player without XDG_RUNTIME_DIR sees: no library's complaint about it.
#include "psx/host/video_driver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/fixture_title.h"
#include "support/scoped_env.h"
#include "support/tool_run.h"

namespace {

using psx::host::videoDriverFor;
using psx::host::VideoEnvironment;
using testsupport::ScopedEnv;

// Each case gives the requested driver, runtime directory, Wayland display, X display, and whether
// the runtime directory is usable. x11 is chosen only when no driver was requested, Wayland is out
// of reach (the runtime directory is unusable and the Wayland display is not absolute), and the X
// display is non-empty; the flag, not the path, decides usability.
TEST(VideoDriver, X11IsNamedOnlyWhereWaylandCannotBeReachedAndAnXDisplayIs) {
    struct Case {
        const char* label;
        VideoEnvironment environment;
        std::optional<std::string> driver;
    };
    const Case cases[] = {
        {"no runtime directory, an X display", {{}, {}, {}, ":1", false}, "x11"},
        {"an unusable runtime directory", {{}, "/nowhere", {}, ":1", false}, "x11"},
        {"a relative Wayland display needs the runtime directory", {{}, {}, "wayland-0", ":1", false}, "x11"},
        {"a usable runtime directory", {{}, "/run/user/1", {}, ":1", true}, std::nullopt},
        {"an absolute Wayland display", {{}, {}, "/tmp/wayland-0", ":1", false}, std::nullopt},
        {"no X display either", {{}, {}, {}, {}, false}, std::nullopt},
        {"an empty X display", {{}, {}, {}, "", false}, std::nullopt},
        {"the player's own driver", {"wayland", {}, {}, ":1", false}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoDriverFor(c.environment), c.driver) << c.label;
    }
}

// Runs the fixture host as a child with XDG_RUNTIME_DIR, the SDL and Wayland variables and APPDIR
// removed, home and config pointed into scratch, dummy audio, and three native frames so it ends
// by its budget. It must exit 0, print exactly one budget line, and print no line mentioning
// XDG_RUNTIME_DIR.
TEST(VideoDriver, ARunWithoutXdgRuntimeDirPrintsNothingAboutIt) {
    const testsupport::ScratchDirectory scratch("video-driver");
    std::filesystem::create_directories(scratch / "work");
    const std::filesystem::path disc = scratch / "discs" / "fixture.chd";
    // The fixture disc must be built first; if building it fails, the test stops and shows the
    // tool's output.
    const testsupport::ToolRun made = testsupport::makeFixtureDisc(scratch / "discs", disc);
    ASSERT_EQ(made.status, 0) << made.output;
    const testsupport::ToolRun run = testsupport::runProgram({
        "env",
        "-u",
        "XDG_RUNTIME_DIR",
        "-u",
        "SDL_VIDEO_DRIVER",
        "-u",
        "WAYLAND_DISPLAY",
        "-u",
        "APPDIR",
        "-C",
        (scratch / "work").string(),
        "HOME=" + (scratch / "home").string(),
        "XDG_CONFIG_HOME=" + (scratch / "config").string(),
        "ORVANTA_FIXTURE_DISC=" + disc.string(),
        "ORVANTA_NATIVE_FRAMES=3",
        "SDL_AUDIO_DRIVER=dummy",
        ORVANTA_TOOL_FIXTURE_HOST,
    });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(testsupport::lines_with(run.output, "[session] Fixture reached its run budget").size() == 1)
        << run.output;
    EXPECT_TRUE(testsupport::lines_with(run.output, "XDG_RUNTIME_DIR").empty()) << run.output;
}

}  // namespace
