// The overlay over the fixture title running windowed under Xvfb: the menu
// opened by a pushed Escape in the screen's picture, the menu's quit ending
// a run as closing the window does, the host's hotkeys tapped within one
// frame, and a report asked for while paused.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/knob_testing.h"
#include "psx/debug/BugReportSession.h"
#include "psx/host/ProductHost.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "support/available_title.h"
#include "support/child_process.h"
#include "support/dbg_server_probe.h"
#include "support/files.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"
#include "support/process_objects.h"
#include "ui/RmlOverlay.h"
#include "uidoc/ElementDocument.h"

namespace {

using knobtesting::RuntimeValue;
using psx::host::TitleSession;
using Rgb = std::array<std::uint8_t, 3>;

// The menu's panel colour in menu.rcss.
constexpr Rgb kPanel{0x1b, 0x1c, 0x21};

// A PNG read back as RGB rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    explicit Picture(const std::filesystem::path& path) {
        SDL_Surface* loaded = IMG_Load(path.c_str());
        if (loaded == nullptr) {
            ADD_FAILURE() << "cannot read " << path << ": " << SDL_GetError();
            return;
        }
        SDL_Surface* converted = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGB24);
        SDL_DestroySurface(loaded);
        width = converted->w;
        height = converted->h;
        for (int y = 0; y < height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(converted->pixels) + y * converted->pitch;
            rgb.insert(rgb.end(), row, row + width * 3);
        }
        SDL_DestroySurface(converted);
    }
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The separate runs of ink (pixels far from the panel colour) along a band
// of rows inside an element's box (kept clear of the panel's rounded
// border), where runs closer than minGap columns count as one.
int inkGroups(const Picture& picture, const uidoc::Rectanglef& box, int minGap) {
    constexpr int kInset = 4;
    int groups = 0;
    int blank = minGap;
    for (int x = static_cast<int>(box.Left()) + kInset; x < static_cast<int>(box.Right()) - kInset; ++x) {
        bool ink = false;
        for (int y = static_cast<int>(box.Top()) + kInset; y < static_cast<int>(box.Bottom()) - kInset && !ink; ++y) {
            const Rgb pixel = picture.at(x, y);
            int distance = 0;
            for (int c = 0; c < 3; ++c) {
                distance += std::abs(pixel[c] - kPanel[c]);
            }
            ink = distance > 60;
        }
        if (ink && blank >= minGap) {
            ++groups;
        }
        blank = ink ? 0 : blank + 1;
    }
    return groups;
}

// A key pressed and let go within one frame: both events wait for the
// next time the host's input is read.
void tapKey(SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE) {
    for (bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.scancode = scancode;
        event.key.key = SDL_GetKeyFromScancode(scancode, mod, false);
        event.key.mod = mod;
        event.key.down = down;
        ASSERT_TRUE(SDL_PushEvent(&event));
    }
}

void pushEscape() { tapKey(SDL_SCANCODE_ESCAPE); }

std::unique_ptr<testsupport::FixtureRuntime> padServingFixture() {
    auto runtime = std::make_unique<testsupport::FixtureRuntime>();
    runtime->servesPad = true;
    return runtime;
}

// The fixture title in a main-window session over the process objects.
struct FixtureSession : testsupport::ProcessObjects {
    FixtureSession() {
        session =
            std::make_unique<TitleSession>(catalog, availability, TitleSession::Role::mainWindow, false, services);
        EXPECT_TRUE(session->boot());
    }
    Game& game() { return *session->core().game; }
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            session->step();
        }
    }

    psx::host::SingleTitleCatalog catalog{testsupport::kFixtureTitle, "scratch/bin", padServingFixture()};
    psx::host::TitleAvailability availability =
        testsupport::availableTitle(testsupport::kFixtureTitle, "TEST_000.01", "fixture_title");
    std::unique_ptr<TitleSession> session;
};

TEST(OverlayOnTheFixture, EscapeOpensTheMenuOverThePictureAndAgainRestoresIt) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    testsupport::ScratchDirectory scratch("overlay-shots");
    testsupport::LogCapture log;
    FixtureSession host;
    host.steps(4);
    const std::filesystem::path hiddenPath = scratch / "menu-hidden.png";
    ASSERT_TRUE(host.game().render().presentShot(hiddenPath.c_str()));

    pushEscape();
    host.steps(2);
    RmlOverlay& overlay = host.game().overlay;
    ASSERT_TRUE(overlay.visible());
    // Kept beside the test for a person to look at.
    const std::filesystem::path openPath = std::filesystem::absolute("menu-open.png");
    ASSERT_TRUE(host.game().render().presentShot(openPath.c_str()));

    pushEscape();
    host.steps(2);
    EXPECT_FALSE(overlay.visible());
    const std::filesystem::path restoredPath = scratch / "menu-restored.png";
    ASSERT_TRUE(host.game().render().presentShot(restoredPath.c_str()));

    const Picture hidden(hiddenPath);
    const Picture open(openPath);
    const Picture restored(restoredPath);
    ASSERT_EQ(open.width, hidden.width);
    uidoc::ElementDocument* document = static_cast<uidoc::ElementDocument*>(overlay.menu()->element());
    const uidoc::Rectanglef panel = document->GetElementById("panel")->GetBorderBox();
    const int x = static_cast<int>(panel.Left()) + 4;
    const int y = static_cast<int>((panel.Top() + panel.Bottom()) / 2);
    EXPECT_EQ(open.at(x, y), kPanel);
    EXPECT_NE(hidden.at(x, y), kPanel);
    EXPECT_GE(inkGroups(open, overlay.menu()->tab_bar()->element()->GetBorderBox(), 6), 4) << "the four tab labels";
    EXPECT_GE(inkGroups(open, document->GetElementById("footer")->GetBorderBox(), 6), 8) << "prompts and their labels";
    EXPECT_EQ(restored.rgb, hidden.rgb);
}

// Each hotkey tapped for less than a frame takes effect: P pauses, the full
// stop then runs exactly one frame, P resumes, and B asks for a report.
TEST(OverlayOnTheFixture, EachHotkeyTappedWithinOneFrameTakesEffect) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    testsupport::ScratchDirectory scratch("overlay-hotkeys");
    RuntimeValue reportDir("ORVANTA_BUG_REPORT_DIR", (scratch / "reports").string());
    testsupport::LogCapture log;
    FixtureSession host;
    host.steps(4);
    DbgServerProbe server{host.game().dbgServer};

    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    ASSERT_TRUE(server.paused());

    const std::uint32_t frame = host.game().displayPresenter.frameCount();
    tapKey(SDL_SCANCODE_PERIOD);
    host.steps(1);
    EXPECT_EQ(host.game().displayPresenter.frameCount(), frame + 1);
    EXPECT_TRUE(server.paused()) << "one frame, then frozen again";

    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    EXPECT_FALSE(server.paused());

    tapKey(SDL_SCANCODE_B);
    host.steps(1);
    EXPECT_EQ(host.game().bugReports.state(), psx::debug::BugReportSession::State::requested);
}

// The player during a pause, on another thread: taps B, looks a while
// later whether a report has started under the root, then taps P to
// resume. A report started while paused holds its form, which has the
// keyboard, so it is cancelled with Escape first: a failure then ends the
// test rather than hanging it.
class PlayerAtThePause {
public:
    explicit PlayerAtThePause(std::filesystem::path root) : root_(std::move(root)), thread_([this] { play(); }) {}
    ~PlayerAtThePause() { thread_.join(); }
    PlayerAtThePause(const PlayerAtThePause&) = delete;
    PlayerAtThePause& operator=(const PlayerAtThePause&) = delete;

    std::atomic<bool> startedWhilePaused = false;

private:
    // Some thirty idle turns of the pause.
    static constexpr std::chrono::milliseconds kLook{500};

    void play() {
        tapKey(SDL_SCANCODE_B);
        std::this_thread::sleep_for(kLook);
        std::error_code missing;
        startedWhilePaused =
            std::filesystem::directory_iterator(root_, missing) != std::filesystem::directory_iterator();
        if (startedWhilePaused) {
            tapKey(SDL_SCANCODE_ESCAPE);
            std::this_thread::sleep_for(kLook);
        }
        tapKey(SDL_SCANCODE_P);
    }

    std::filesystem::path root_;
    std::thread thread_;
};

// B while paused keeps its press: nothing starts while the game is held,
// and once P resumes it the report is taken at the first field, of a frame
// the game goes on to draw, with its device render beside the screenshot.
TEST(OverlayOnTheFixture, AReportAskedWhilePausedIsTakenOnceTheGameResumes) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    testsupport::ScratchDirectory scratch("overlay-paused-report");
    const std::filesystem::path root = scratch / "reports";
    RuntimeValue reportDir("ORVANTA_BUG_REPORT_DIR", root.string());
    testsupport::LogCapture log;
    FixtureSession host;
    // Presents then name the record they show, so the sealed frame can be seen whole.
    host.game().mods.fps60 = 1;
    host.steps(4);
    DbgServerProbe server{host.game().dbgServer};
    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    ASSERT_TRUE(server.paused());
    const std::uint32_t pausedFrame = host.game().displayPresenter.frameCount();

    bool startedWhilePaused = false;
    {
        PlayerAtThePause player(root);
        host.steps(1);
        startedWhilePaused = player.startedWhilePaused;
    }
    EXPECT_FALSE(startedWhilePaused) << "a report started while the game was paused";
    EXPECT_FALSE(server.paused());
    ASSERT_EQ(host.game().bugReports.state(), psx::debug::BugReportSession::State::capturing)
        << "the report starts at the first field after the pause";

    std::filesystem::path draft;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        draft = entry.path();
    }
    for (int i = 0; i < 16 && !std::filesystem::exists(draft / "screen.png"); ++i) {
        host.steps(1);
    }
    ASSERT_TRUE(std::filesystem::exists(draft / "screen.png"));
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = "Resumed report";
    ASSERT_TRUE(SDL_PushEvent(&text));
    tapKey(SDL_SCANCODE_RETURN, SDL_KMOD_LCTRL);
    host.steps(1);

    std::filesystem::path saved;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        saved = entry.path();
    }
    ASSERT_TRUE(std::filesystem::exists(saved / "report.json")) << saved;
    const nlohmann::json report = nlohmann::json::parse(testsupport::readText(saved / "report.json"));
    EXPECT_EQ(report["summary"], "Resumed report");
    EXPECT_TRUE(std::filesystem::is_regular_file(saved / "psx.png")) << "the device render of the reported frame";
    for (const nlohmann::json& fact : report["facts"]) {
        if (fact["name"] == "present frame") {
            EXPECT_GT(std::stoul(fact["value"].get<std::string>()), pausedFrame) << "a frame drawn after the pause";
        }
    }
}

// A fixture whose third drawn frame chooses "quit" in the menu.
class QuittingRuntime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{testsupport::kFixtureTitle.entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0, [this](Core& core) {
            if (++draws == 3) {
                core.game->overlay.menu()->run_action("quit");
            }
        });
    }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

private:
    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    psx::game::TitleDebugMenu menu;
    int draws = 0;
};

KEPLIN_SCENARIO(quit_from_menu) {
    psx::host::SingleTitleCatalog catalog(testsupport::kFixtureTitle, "scratch/bin",
                                          std::make_unique<QuittingRuntime>());
    const char* executable = std::getenv("TEST_EXECUTABLE");
    char program[] = "fixture";
    std::vector<char*> argv{program, const_cast<char*>(executable), nullptr};
    return psx::host::ProductHost(catalog).run(2, argv.data());
}

TEST(OverlayOnTheFixture, QuitFromTheMenuEndsTheRunAsClosingTheWindowDoesWithZero) {
    testsupport::ScratchDirectory scratch("overlay-quit");
    const std::filesystem::path executable = scratch / std::string(testsupport::kFixtureTitle.serial);
    testsupport::writeBytes(executable, testsupport::guestExecutable("fixture_title"));
    const testsupport::ChildResult child =
        testsupport::run_scenario("quit_from_menu", {.env = {{"TEST_EXECUTABLE", executable.string()},
                                                             {"ORVANTA_SHOW_WINDOW", "1"},
                                                             {"ORVANTA_NATIVE_FRAMES", "60"},
                                                             {"ORVANTA_ASSET_DIR", std::getenv("ORVANTA_ASSET_DIR")}},
                                                     .working_directory = scratch.path().string()});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(testsupport::lines_with(child.err, "[rmlui] quit from menu").size(), 1u) << child.err;
    EXPECT_EQ(testsupport::lines_with(child.err, "was asked to quit after").size(), 1u) << child.err;
    EXPECT_TRUE(testsupport::lines_with(child.err, "reached its run budget").empty());
}

}  // namespace
