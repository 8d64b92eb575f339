// The overlay over the fixture title running windowed under Xvfb: the menu
// opened by a pushed Escape in the screen's picture, the menu's quit ending
// a run as closing the window does, the host's hotkeys tapped within one
// frame, the paused mark and a report's confirmation on the picture.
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

// Whether the element's box is drawn over the picture: a point inside its
// border shows the box's colour (the menu's panel colour) and its text
// makes at least `letters` runs of ink.
void expectBoxOnPicture(const Picture& picture, const uidoc::Element* element, int letters) {
    ASSERT_NE(element, nullptr);
    const uidoc::Rectanglef box = element->GetBorderBox();
    ASSERT_GT(box.Right(), box.Left());
    EXPECT_EQ(picture.at(static_cast<int>(box.Left()) + 3, static_cast<int>((box.Top() + box.Bottom()) / 2)), kPanel);
    EXPECT_GE(inkGroups(picture, box, 3), letters);
}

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

    Picture shot(const std::filesystem::path& path) {
        EXPECT_TRUE(game().render().presentShot(path.c_str()));
        return Picture(path);
    }
    RmlOverlay& overlay() { return game().overlay; }
    uidoc::Element* statusElement(const char* id) { return overlay().status()->document()->GetElementById(id); }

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

// Each hotkey tapped for less than a frame takes effect: P pauses (and the
// picture says so), the full stop then runs exactly one frame, P resumes,
// and B asks for a report.
TEST(OverlayOnTheFixture, EachHotkeyTappedWithinOneFrameTakesEffectAndThePauseIsMarkedOnThePicture) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    testsupport::ScratchDirectory scratch("overlay-hotkeys");
    RuntimeValue reportDir("ORVANTA_BUG_REPORT_DIR", (scratch / "reports").string());
    testsupport::LogCapture log;
    FixtureSession host;
    host.steps(4);
    DbgServer& server = host.game().dbgServer;
    uidoc::Element* mark = host.statusElement("paused");
    const Picture running = host.shot(scratch / "running.png");

    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    ASSERT_TRUE(server.paused());
    EXPECT_TRUE(host.overlay().status()->shown());
    EXPECT_EQ(mark->GetInnerRML(), "Paused — press P to resume");
    const Picture paused = host.shot(scratch / "paused.png");
    expectBoxOnPicture(paused, mark, 6);
    const uidoc::Rectanglef box = mark->GetBorderBox();
    EXPECT_NE(running.at(static_cast<int>(box.Left()) + 3, static_cast<int>((box.Top() + box.Bottom()) / 2)), kPanel);

    const std::uint32_t frame = host.game().displayPresenter.frameCount();
    tapKey(SDL_SCANCODE_PERIOD);
    host.steps(1);
    EXPECT_EQ(host.game().displayPresenter.frameCount(), frame + 1);
    EXPECT_TRUE(server.paused()) << "one frame, then frozen again";

    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    EXPECT_FALSE(server.paused());
    EXPECT_FALSE(host.overlay().status()->shown()) << "the mark goes with the pause";

    tapKey(SDL_SCANCODE_B);
    host.steps(1);
    EXPECT_EQ(host.game().bugReports.state(), psx::debug::BugReportSession::State::requested);
}

// The player at the report form from another thread: once the capture has
// shot the screen (the form is then shown before input is read again) it
// types a summary and saves, and once the report is committed it taps P.
// Past its patience it cancels and resumes instead, so that a failure ends
// the test rather than hanging it.
class PlayerAtTheForm {
public:
    explicit PlayerAtTheForm(std::filesystem::path root) : root_(std::move(root)), thread_([this] { play(); }) {}
    ~PlayerAtTheForm() {
        done = true;
        thread_.join();
    }
    PlayerAtTheForm(const PlayerAtTheForm&) = delete;
    PlayerAtTheForm& operator=(const PlayerAtTheForm&) = delete;

    std::atomic<bool> done = false;
    std::atomic<bool> rescued = false;

private:
    static constexpr std::chrono::seconds kPatience{30};
    static constexpr std::chrono::milliseconds kLook{20};

    bool anyEntry(bool (*matches)(const std::filesystem::path&)) const {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(root_, missing)) {
            if (matches(entry.path())) {
                return true;
            }
        }
        return false;
    }
    bool waitFor(bool (*matches)(const std::filesystem::path&), std::chrono::steady_clock::time_point deadline) {
        while (!anyEntry(matches)) {
            if (done || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(kLook);
        }
        return true;
    }
    void play() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        const auto shot = [](const std::filesystem::path& p) {
            return p.extension() == ".draft" && std::filesystem::exists(p / "screen.png");
        };
        const auto committed = [](const std::filesystem::path& p) {
            return p.extension() != ".draft" && std::filesystem::exists(p / "report.json");
        };
        if (waitFor(shot, deadline)) {
            SDL_Event text{};
            text.type = SDL_EVENT_TEXT_INPUT;
            text.text.text = "Paused report";
            SDL_PushEvent(&text);
            tapKey(SDL_SCANCODE_RETURN, SDL_KMOD_LCTRL);
            if (waitFor(committed, deadline)) {
                tapKey(SDL_SCANCODE_P);
                return;
            }
        }
        rescued = true;
        while (!done) {
            tapKey(SDL_SCANCODE_ESCAPE);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            tapKey(SDL_SCANCODE_P);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::filesystem::path root_;
    std::thread thread_;
};

// B while paused opens the form over the paused frame at once; the saved
// report is confirmed at the foot of the picture with where it lies.
TEST(OverlayOnTheFixture, AReportAskedWhilePausedHoldsThePausedFrameAndItsSaveIsConfirmedOnThePicture) {
    RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    testsupport::ScratchDirectory scratch("overlay-paused-report");
    const std::filesystem::path root = scratch / "reports";
    RuntimeValue reportDir("ORVANTA_BUG_REPORT_DIR", root.string());
    testsupport::LogCapture log;
    FixtureSession host;
    host.steps(4);
    tapKey(SDL_SCANCODE_P);
    host.steps(1);
    ASSERT_TRUE(host.game().dbgServer.paused());
    const std::uint32_t pausedFrame = host.game().displayPresenter.frameCount();

    bool rescued = false;
    {
        PlayerAtTheForm player(root);
        tapKey(SDL_SCANCODE_B);
        host.steps(1);
        player.done = true;
        rescued = player.rescued;
    }
    ASSERT_FALSE(rescued) << "the form was not shown while paused, or its save was not taken";
    EXPECT_FALSE(host.game().dbgServer.paused());

    std::filesystem::path saved;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        saved = entry.path();
    }
    const nlohmann::json report = nlohmann::json::parse(testsupport::readText(saved / "report.json"));
    EXPECT_EQ(report["summary"], "Paused report");
    for (const nlohmann::json& fact : report["facts"]) {
        if (fact["name"] == "present frame") {
            EXPECT_EQ(fact["value"], std::to_string(pausedFrame)) << "the report holds the paused frame";
        }
    }
    const std::string confirmation = "report saved: " + saved.string();
    EXPECT_TRUE(log.contains("[bugreport] " + confirmation));
    uidoc::Element* notice = host.statusElement("notice");
    EXPECT_EQ(notice->GetInnerRML(), confirmation);
    expectBoxOnPicture(host.shot(scratch / "saved.png"), notice, 3);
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
