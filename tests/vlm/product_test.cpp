// The product on the stub's disc, as a player starts it: without a window
// it boots the title, plays the stub's front end into resident play and
// ends after the headless run's steps; with one, the X server maps its
// window and shows its picture, and closing the window ends the run.
// Without a disc and without a file chooser, the player types the disc's
// path into the setup screen and the game starts from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/tool_run.h"

// Last: Xlib's macros (None, Status, Bool) would rename the test library's own names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using testsupport::lines_with;
using testsupport::ToolRun;

// A fresh home and working directory, the stub's disc unless `disc` is false, and no sound card;
// the X server is the test's own (see CMakeLists.txt).
ToolRun runProduct(const testsupport::ScratchDirectory& scratch, std::vector<std::string> settings, bool disc = true) {
    std::filesystem::create_directories(scratch / "work");
    std::vector<std::string> words = {
        "env",
        "-u",
        "APPDIR",
        "-u",
        "ORVANTA_DISC",
        "-u",
        "ORVANTA_SHOW_WINDOW",
        "-u",
        "ORVANTA_NATIVE_FRAMES",
        "-u",
        "ORVANTA_VLM_DISC",
        "-C",
        (scratch / "work").string(),
        "HOME=" + (scratch / "home").string(),
        "XDG_CONFIG_HOME=" + (scratch / "config").string(),
        "SDL_AUDIO_DRIVER=dummy",
    };
    if (disc) {
        words.push_back(std::string("ORVANTA_VLM_DISC=") + ORVANTA_STUB_DISC);
    }
    words.insert(words.end(), settings.begin(), settings.end());
    words.emplace_back(ORVANTA_TOOL_ORVANTA);
    return testsupport::runProgram(std::move(words));
}

TEST(StubProduct, PlaysTheFrontEndIntoResidentPlayAndEndsWell) {
    const testsupport::ScratchDirectory scratch("vlm-product");
    const ToolRun run = runProduct(scratch, {"ORVANTA_DEBUG=guest"});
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

// With the "perf" channel on, the performance meter reports every field
// turn of the run split by what it spent the main thread on: the guest's
// game logic, its GPU transfers and the presenter each took some of every
// run, and the run-end report names the turns it metered.
TEST(StubProduct, ThePerformanceMeterSplitsEveryFieldTurn) {
    const testsupport::ScratchDirectory scratch("vlm-perf");
    const ToolRun run = runProduct(scratch, {"ORVANTA_DEBUG=perf"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::regex frameLine(R"(\[perf\] frame \d+ (?:cpu-ns|insn): pre=\d+ padfence=\d+ audio=\d+ game-logic=(\d+) )"
                               R"(present=(\d+) replay=\d+ other=(\d+) total=\d+)");
    std::uint64_t frames = 0;
    std::uint64_t gameLogic = 0;
    std::uint64_t present = 0;
    std::uint64_t transfers = 0;
    for (const std::string& line : lines_with(run.output, "[perf] frame ")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, frameLine)) << line;
        ++frames;
        gameLogic += std::stoull(match[1]);
        present += std::stoull(match[2]);
        transfers += std::stoull(match[3]);
    }
    EXPECT_EQ(frames, 120u) << "one line per field turn of the headless run's budget\n" << run.output;
    EXPECT_GT(gameLogic, 0u);
    EXPECT_GT(present, 0u);
    EXPECT_GT(transfers, 0u);
    EXPECT_EQ(lines_with(run.output, "[perf] cpu run-end: 120 logic frames metered").size(), 1u) << run.output;
    EXPECT_EQ(lines_with(run.output, "[perf] cpu game-logic: ").size(), 1u) << run.output;
    EXPECT_EQ(lines_with(run.output, "[perf] cpu present: ").size(), 1u) << run.output;
}

// The product creates and destroys windows of its own (a probe before the
// shown one, the setup screen before the game's) while the test walks the
// server's tree: a window gone between the walk and a question about it is
// not a fault. Xlib's own handler would end the whole test binary.
int toleratingVanishedWindows(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow && error->error_code != BadDrawable) {
        ADD_FAILURE() << "X error " << static_cast<int>(error->error_code) << " on request "
                      << static_cast<int>(error->request_code);
    }
    return 0;
}

Display* openTestDisplay() {
    XSetErrorHandler(toleratingVanishedWindows);
    return XOpenDisplay(nullptr);
}

// A word of a run's output that holds a slash, without the punctuation
// around it, and the line it stands in.
struct SlashWord {
    std::string word;
    std::string line;
};

std::vector<SlashWord> slashWords(const std::string& output) {
    std::vector<SlashWord> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            const std::size_t first = word.find_first_not_of("([{'\"`");
            const std::size_t last = word.find_last_not_of(")]}'\"`,;:.");
            if (first == std::string::npos || last == std::string::npos || first > last) {
                continue;
            }
            word = word.substr(first, last - first + 1);
            if (word.find('/') != std::string::npos && word != "/" && word.find("://") == std::string::npos) {
                found.push_back({word, line});
            }
        }
    }
    return found;
}

// Slashed words the program prints that are not paths.
const std::set<std::string> kNotPaths = {"frames/hunk", "a0/a1", "0x150/0x154", "4/4"};

// Places the program's own texts name that need not exist: the pad
// recorder's advice on keeping a recording, the knob report's defaults of
// reports that are off, and the places the disc lookup tried.
const std::set<std::string> kPlacesNamedOnly = {"replays/<cat>/<name>.pad", "scratch/override_differential.json",
                                                "scratch/owners", "./.env"};

// Every path a run prints is one the player finds: it exists after the run,
// or its line says it is missing, or it is a place the program's own texts
// name without using it. The settings file is named where it will be
// written once the player changes a setting.
TEST(StubProduct, EveryPathARunPrintsIsThereForThePlayer) {
    struct Case {
        const char* run;
        std::vector<std::string> settings;
        bool disc;
        int status;
        std::string named;  // one path the run prints
    };
    const Case cases[] = {
        {"the stand-in in its window to a budget",
         {"ORVANTA_SHOW_WINDOW=1", "ORVANTA_NATIVE_FRAMES=60"},
         true,
         0,
         ORVANTA_STUB_DISC},
        {"no disc and no window", {}, false, 2, "scratch/bin/velmora/SLUS_905.17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const testsupport::ScratchDirectory scratch("vlm-paths");
        const ToolRun run = runProduct(scratch, c.settings, c.disc);
        ASSERT_EQ(run.status, c.status) << run.output;
        const std::string settingsFile = (scratch / "config" / "orvanta" / "settings.ini").string();
        const std::vector<SlashWord> words = slashWords(run.output);
        EXPECT_TRUE(std::ranges::any_of(words, [&](const SlashWord& w) { return w.word == c.named; })) << run.output;
        for (const SlashWord& w : words) {
            if (kNotPaths.contains(w.word) || kPlacesNamedOnly.contains(w.word) || w.word == settingsFile ||
                w.line.find(w.word + " is missing") != std::string::npos) {
                continue;
            }
            EXPECT_TRUE(std::filesystem::exists(scratch / "work" / w.word)) << w.word << " in\n" << w.line;
        }
    }
}

// What the X server holds of the product's window.
struct SeenWindow {
    Window id = 0;
    XWindowAttributes attributes{};
    // Pixels of the window's image that are not black.
    std::size_t lit = 0;
};

// The top-level window named `title` on the display, with its attributes.
std::optional<SeenWindow> findWindow(Display* display, std::string_view title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<SeenWindow> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) {
                found = SeenWindow{.id = children[i]};
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (found && XGetWindowAttributes(display, found->id, &found->attributes) == 0) {
        return std::nullopt;
    }
    return found;
}

// Reads the window's picture back from the X server, as a person sees it.
std::size_t litPixels(Display* display, const SeenWindow& window) {
    XImage* image = XGetImage(display, window.id, 0, 0, static_cast<unsigned>(window.attributes.width),
                              static_cast<unsigned>(window.attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    std::size_t lit = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

// Asks the window to close as a window manager does for the player's click.
void closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Waits until the window named `title` is mapped, or the product ends.
std::optional<SeenWindow> awaitViewable(Display* display, std::string_view title, std::future<ToolRun>& product) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline &&
           product.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (std::optional<SeenWindow> seen = findWindow(display, title);
            seen && seen->attributes.map_state == IsViewable) {
            return seen;
        }
    }
    return std::nullopt;
}

// Types as the player's keyboard does, through the server's test extension,
// into the window that has the focus.
void typeKeysym(Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
}

void typeText(Display* display, std::string_view text) {
    for (const char c : text) {
        // Latin-1 characters are their own keysyms.
        typeKeysym(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
    }
}

// A windowed run maps its window at once and shows the game in it; the
// picture is read from the X server, not from the renderer's own target.
TEST(StubProduct, AWindowedRunMapsItsWindowAndShowsTheGameInIt) {
    const testsupport::ScratchDirectory scratch("vlm-window");
    // The cap only ends a run whose window the test never saw.
    std::future<ToolRun> product = std::async(std::launch::async, [&] {
        return runProduct(scratch, {"ORVANTA_SHOW_WINDOW=1", "ORVANTA_NATIVE_FRAMES=3000"});
    });
    Display* display = openTestDisplay();
    ASSERT_NE(display, nullptr) << "the test's X server";
    std::optional<SeenWindow> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline &&
           product.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        seen = findWindow(display, "Velmora");
        if (seen && seen->attributes.map_state == IsViewable && (seen->lit = litPixels(display, *seen)) > 0) {
            break;
        }
    }
    if (seen && seen->attributes.map_state == IsViewable) {
        // The player's Escape reaches the overlay, whose menu documents the build laid out.
        XSetInputFocus(display, seen->id, RevertToParent, CurrentTime);
        typeKeysym(display, XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (seen) {
        closeWindow(display, seen->id);
    }
    XCloseDisplay(display);
    const ToolRun run = product.get();
    ASSERT_TRUE(seen) << "no window named Velmora\n" << run.output;
    EXPECT_EQ(lines_with(run.output, "[rmlui] menu built: ").size(), 1u) << run.output;
    EXPECT_EQ(lines_with(run.output, "ESC ignored").size(), 0u) << run.output;
    EXPECT_EQ(seen->attributes.map_state, IsViewable) << run.output;
    EXPECT_EQ(seen->attributes.width, 960);
    EXPECT_EQ(seen->attributes.height, 720);
    EXPECT_GT(seen->lit, 0u) << "the window shows only black";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(lines_with(run.output, "[render] window 960x720 pixels shown (video driver x11)").size(), 1u)
        << run.output;
    EXPECT_EQ(lines_with(run.output, "asked to quit").size(), 1u) << "closing the window ends the run\n" << run.output;
}

// A first run on a machine without a file chooser: the screen says so,
// and the path the player types is checked and remembered, and the game
// starts from it.
TEST(StubProduct, WithoutAChooserTheSetupScreenTakesATypedPathAndTheGameStarts) {
    const testsupport::ScratchDirectory scratch("vlm-typed");
    std::future<ToolRun> product = std::async(std::launch::async, [&] {
        return runProduct(
            scratch, {"ORVANTA_SHOW_WINDOW=1", "ORVANTA_NATIVE_FRAMES=3000", "SDL_FILE_DIALOG_DRIVER=none"}, false);
    });
    Display* display = openTestDisplay();
    ASSERT_NE(display, nullptr) << "the test's X server";
    const std::optional<SeenWindow> setup = awaitViewable(display, "Velmora setup", product);
    std::optional<SeenWindow> game;
    if (setup) {
        XSetInputFocus(display, setup->id, RevertToParent, CurrentTime);
        // Return asks for the chooser, which cannot open here.
        typeKeysym(display, XK_Return);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        typeText(display, ORVANTA_STUB_DISC);
        typeKeysym(display, XK_Return);
        game = awaitViewable(display, "Velmora", product);
    }
    if (game) {
        closeWindow(display, game->id);
    }
    XCloseDisplay(display);
    const ToolRun run = product.get();
    ASSERT_TRUE(setup) << "no setup screen\n" << run.output;
    ASSERT_TRUE(game) << "the game did not start\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const auto count = [&](std::string_view text) { return lines_with(run.output, text).size(); };
    EXPECT_EQ(count("[setup:warn] the file picker failed: "), 1u) << run.output;
    EXPECT_EQ(count(std::string("[disc] Velmora will read its disc from ") + ORVANTA_STUB_DISC), 1u) << run.output;
    EXPECT_EQ(count("[provision] extracted SLUS_905.17 from Velmora's disc"), 1u) << run.output;
    EXPECT_EQ(testsupport::readText(scratch / "config" / "velmora" / "disc-path"),
              std::string(ORVANTA_STUB_DISC) + "\n");
}

}  // namespace
