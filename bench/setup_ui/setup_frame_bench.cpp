// One frame of the setup screen offscreen at 960x540 on SDL's software
// renderer: events, the session's state with every row rebuilt, and the
// full redraw, for a screen of three rows with one provided.
#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "setup_ui/Session.h"
#include "setup_ui/View.h"

namespace {

constexpr int kFrames = 300;
constexpr int kWarmUp = 10;

}  // namespace

// Runs 10 untimed frames, then times 300 frames in one span, so the printed figure is their
// average rather than a median or a best.
int main() {
    // The last argument 0 keeps any SDL_VIDEO_DRIVER the caller already set; only when none is set
    // does SDL get its offscreen driver.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setup_ui::Config config;
    config.title = "Fixture setup";
    config.message = "Fixture needs your TEST_000.01 disc image.";
    config.files = {{"a", "a.bin", "First file"}, {"b", "b.bin", "Second file"}, {"c", "c.bin", "Third file"}};
    config.adopt_in_place = true;
    setup_ui::Session session(config, {}, {});
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("setup-bench-" + setup_ui::random_suffix());
    // a.bin is written, offered to the session through add_selected, and its directory removed
    // again before the view opens, so every timed frame runs after the file is gone. The error
    // text that add_selected fills is never read.
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "a.bin") << "a";
    std::string error;
    session.add_selected({directory / "a.bin"}, error);
    std::filesystem::remove_all(directory);

    setup_ui::ViewOptions options;
    options.offscreen = true;
    setup_ui::View view(session, options);
    // A screen that fails to open ends the bench with status 1 and the view's own error text.
    if (!view.open()) {
        fmt::print("setup_frame_bench: the screen did not open: {}\n", view.last_error());
        return 1;
    }
    for (int i = 0; i < kWarmUp; ++i) {
        view.frame();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        view.frame();
    }
    const double perFrame =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
    view.close();
    fmt::print("setup_frame_bench: 960x540 offscreen, 3 rows rebuilt every frame, {} frames\n", kFrames);
    fmt::print("  frame: {:8.2f} ms (goal: under 16)\n", perFrame);
    return 0;
}
