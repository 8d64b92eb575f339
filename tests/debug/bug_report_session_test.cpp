// The in-game bug report over the fixture title running windowed under
// Xvfb: the report key opens a draft, the capture attaches what it can, and
// the form holds the run until the player saves, cancels or the run is
// asked to quit. The player's keys are SDL events
// pushed just before the field that shows the form, which drains them.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/knob_testing.h"
#include "psx/debug/BugReportSession.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/host/build_id.h"
#include "support/available_title.h"
#include "support/files.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/guest_program.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/process_objects.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using knobtesting::RuntimeValue;
using psx::debug::BugReportSession;
using psx::host::TitleSession;

constexpr int kStepLimit = 16;

void pushKey(SDL_Scancode scancode, SDL_Keycode key, bool down, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = down;
    ASSERT_TRUE(SDL_PushEvent(&event));
}

void pushTap(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE) {
    pushKey(scancode, key, true, mod);
    pushKey(scancode, key, false, mod);
}

// The text stays valid for the run: a pushed event keeps the pointer.
void pushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.text = text;
    ASSERT_TRUE(SDL_PushEvent(&event));
}

void pushSave(const char* summary) {
    pushText(summary);
    pushTap(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_LCTRL);
}

std::vector<fs::path> entriesOf(const fs::path& directory) {
    std::vector<fs::path> entries;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, missing)) {
        entries.push_back(entry.path());
    }
    return entries;
}

// A report as committed: its directory and what "report.json" says.
struct SavedReport {
    fs::path directory;
    nlohmann::json json;

    std::optional<std::string> fact(std::string_view name) const {
        for (const nlohmann::json& fact : json["facts"]) {
            if (fact["name"] == name) {
                return fact["value"].get<std::string>();
            }
        }
        return std::nullopt;
    }
    std::vector<std::string> attached() const {
        std::vector<std::string> files;
        for (const nlohmann::json& attachment : json["attachments"]) {
            files.push_back(attachment["file"]);
        }
        return files;
    }
};

// The fixture title with its pad served before each drawn frame, as a
// title's frame boundary serves it: the pad session records from boot and
// the host's hotkeys reach the machine.
class PadServingRuntime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{testsupport::kFixtureTitle.entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0, [](Core& core) { core.game->pad.serviceFrame(); });
    }
    psx::state::NativeStatePort* nativeState(Core& core) const override { return testsupport::FixtureDriver::of(core); }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

private:
    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    psx::game::TitleDebugMenu menu;
};

// A title session over the process objects with reports written under a
// scratch root, the log caught from boot on.
class ReportRun : public ::testing::Test {
protected:
    // The fixture past its first draw, from which on every field polls the
    // host's input. With "fps60" on (as the settings turn it on) its presents
    // name the record they show: only then can a capture see the sealed
    // frame shown whole.
    void bootFixture(bool fps60 = true) {
        process.input.setQuitFlag(&process.quit);  // as the product host reports a closed window
        session = std::make_unique<TitleSession>(catalog, availability, TitleSession::Role::mainWindow, false,
                                                 process.services);
        ASSERT_TRUE(session->boot());
        game().mods.fps60 = fps60 ? 1 : 0;
        session->step();
        session->step();
    }

    Game& game() { return *session->core().game; }
    BugReportSession::State reportState() { return game().bugReports.state(); }

    // The player presses the report key; the capture starts at the next field.
    void pressReportKey() {
        pushKey(SDL_SCANCODE_B, SDLK_B, true);
        session->step();
        pushKey(SDL_SCANCODE_B, SDLK_B, false);
        stepUntilCapturing();
    }
    void stepUntilCapturing() {
        for (int i = 0; i < kStepLimit && reportState() != BugReportSession::State::capturing; ++i) {
            session->step();
        }
        ASSERT_EQ(reportState(), BugReportSession::State::capturing);
    }
    fs::path draftDirectory() {
        const std::vector<fs::path> entries = entriesOf(root.path());
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? fs::path() : entries.front();
    }
    // Runs fields until the reported frame was shot whole; the next field holds the form.
    void stepUntilShot() {
        const fs::path shot = draftDirectory() / std::string(BugReportSession::kScreenshotFile);
        for (int i = 0; i < kStepLimit && !fs::exists(shot); ++i) {
            session->step();
        }
        ASSERT_TRUE(fs::exists(shot));
    }
    // The field that holds the form, with the player's input waiting for it.
    void holdingStep(const std::function<void()>& playerInput) {
        ASSERT_FALSE(HasFailure()) << "the form would wait for input that never comes";
        playerInput();
        session->step();
        EXPECT_EQ(reportState(), BugReportSession::State::idle);
    }
    SavedReport saved() {
        const std::vector<fs::path> entries = entriesOf(root.path());
        if (entries.size() != 1 || entries.front().extension() == ".draft") {
            ADD_FAILURE() << "no committed report under " << root.path();
            return {};
        }
        return {entries.front(), nlohmann::json::parse(testsupport::readText(entries.front() / "report.json"))};
    }

    testsupport::ScratchDirectory root{"bug-reports"};
    RuntimeValue reportDir{"ORVANTA_BUG_REPORT_DIR", root.path().string()};
    testsupport::LogCapture log;
    testsupport::ProcessObjects process;
    psx::host::SingleTitleCatalog catalog{testsupport::kFixtureTitle, "scratch/bin",
                                          std::make_unique<PadServingRuntime>()};
    psx::host::TitleAvailability availability =
        testsupport::availableTitle(testsupport::kFixtureTitle, "TEST_000.01", "fixture_title");
    std::unique_ptr<TitleSession> session;
};

TEST_F(ReportRun, TheReportKeyATypedSummaryAndCtrlReturnSaveTheWholeReport) {
    bootFixture();
    pressReportKey();
    game().bugReports.request();
    EXPECT_EQ(reportState(), BugReportSession::State::capturing) << "a request during a capture is ignored";
    stepUntilShot();
    const std::uint32_t presentFrame = game().displayPresenter.frameCount();
    holdingStep([] { pushSave("Crash in level 3"); });

    const SavedReport report = saved();
    EXPECT_TRUE(report.directory.filename().string().ends_with("-crash-in-level-3")) << report.directory;
    EXPECT_TRUE(log.contains("[bugreport] report saved: " + report.directory.string()));
    EXPECT_EQ(report.json["summary"], "Crash in level 3");
    for (const char* file : {"screen.png", "psx.png", "motion.png", "repro.pad", "memcard.mcr", "state.bin"}) {
        EXPECT_TRUE(fs::is_regular_file(report.directory / file)) << file;
        EXPECT_TRUE(std::ranges::count(report.attached(), file) == 1) << file;
    }
    EXPECT_EQ(report.fact("Device render"), std::nullopt);
    EXPECT_EQ(report.fact("Machine state"), std::nullopt);
    EXPECT_NE(report.fact("pad frame").value_or("0"), "0");
    EXPECT_EQ(report.fact("present frame"), std::to_string(presentFrame));
    EXPECT_EQ(report.fact("render path"), "record");
    EXPECT_EQ(report.fact("build"), psx::host::kBuildId);
    EXPECT_EQ(report.json["reproduction"]["command"],
              "ORVANTA_CARD=<copy of memcard.mcr> ORVANTA_LOAD_STATE=<report>/state.bin ORVANTA_PAD_SHOT_AT=30");
}

TEST_F(ReportRun, EscapeCancelsTheReportAndLeavesNoDirectory) {
    bootFixture();
    pressReportKey();
    stepUntilShot();
    holdingStep([] { pushTap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); });
    EXPECT_TRUE(log.contains("[bugreport] report cancelled; nothing saved"));
    EXPECT_TRUE(entriesOf(root.path()).empty());
    EXPECT_EQ(session->end(), TitleSession::EndReason::none) << "the game resumes";
}

// Without "fps60" a present names no record, so the sealed frame is never
// seen shown whole: the capture shoots whatever is on screen at its fourth
// field and keeps no device render that could differ from it.
TEST_F(ReportRun, AFrameNeverShownWholeGivesNoDeviceRender) {
    bootFixture(false);
    pressReportKey();
    for (std::uint32_t i = 1; i < BugReportSession::kReferenceWaitFields; ++i) {
        session->step();
        ASSERT_EQ(reportState(), BugReportSession::State::capturing);
    }
    EXPECT_FALSE(fs::exists(draftDirectory() / std::string(BugReportSession::kScreenshotFile)));
    holdingStep([] { pushSave("Not shown whole"); });

    const SavedReport report = saved();
    EXPECT_TRUE(fs::is_regular_file(report.directory / "screen.png")) << "the picture at the fourth field";
    EXPECT_FALSE(fs::exists(report.directory / "psx.png"));
    EXPECT_EQ(report.fact("Device render"), "not captured (no frame was sealed and shown whole in 4 fields)");
}

// The reproduction falls back as its captures fail: a directory standing
// where a capture would go makes its write fail.
TEST_F(ReportRun, FailedCapturesFallBackToThePadReplayAndThenToNoReproduction) {
    struct Case {
        std::vector<const char*> blocked;
        bool replayRecipe;
    };
    for (const Case& c : {Case{{"state.bin"}, true}, Case{{"state.bin", "repro.pad"}, false}}) {
        SCOPED_TRACE(c.blocked.size());
        bootFixture();
        pressReportKey();
        for (const char* file : c.blocked) {
            fs::create_directory(draftDirectory() / file);
        }
        stepUntilShot();
        const std::uint64_t padFrame = game().pad.session.totalFrames() - 1;
        holdingStep([] { pushSave("Failed captures"); });

        const SavedReport report = saved();
        EXPECT_TRUE(report.fact("Machine state").value_or("").starts_with("not captured: "));
        EXPECT_EQ(report.fact("pad frame"), std::to_string(padFrame));
        EXPECT_EQ(std::ranges::count(report.attached(), "state.bin"), 0);
        const nlohmann::json& reproduction = report.json["reproduction"];
        if (c.replayRecipe) {
            EXPECT_EQ(reproduction["command"],
                      "ORVANTA_CARD=<copy of memcard.mcr> ORVANTA_PAD_REPLAY=<report>/repro.pad ORVANTA_PAD_SHOT_AT=" +
                          std::to_string(padFrame));
        } else {
            EXPECT_EQ(reproduction["command"], "");
            EXPECT_EQ(reproduction["summary"], "");
            EXPECT_EQ(std::ranges::count(report.attached(), "repro.pad"), 0);
        }
        session.reset();
        fs::remove_all(report.directory);
    }
}

TEST(ReportWithoutRoot, IsRefusedWithTheSettingToUseAndOpensNothing) {
    RuntimeValue reportDir("ORVANTA_BUG_REPORT_DIR", "");
    testsupport::ScopedEnv noHome("HOME", nullptr);
    testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    testsupport::LogCapture log;
    testsupport::ProcessObjects process;
    psx::host::SingleTitleCatalog catalog(testsupport::kFixtureTitle, "scratch/bin",
                                          std::make_unique<testsupport::FixtureRuntime>());
    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(testsupport::kFixtureTitle, "TEST_000.01", "fixture_title");
    TitleSession session(catalog, availability, TitleSession::Role::mainWindow, false, process.services);
    ASSERT_TRUE(session.boot());
    BugReportSession& reports = session.core().game->bugReports;
    reports.request();
    session.step();
    EXPECT_EQ(reports.state(), BugReportSession::State::idle);
    EXPECT_TRUE(log.contains("[bugreport:error] no user-data directory on this host; set ORVANTA_BUG_REPORT_DIR"));
}

// While the form is held, cancels it with Escape when the held field has
// not ended in time: a quit the form ignores fails the test instead of
// hanging it.
class FormRescue {
public:
    FormRescue()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!released_.wait_for(lock, kPatience, [this] { return done_; })) {
                  rescued = true;
                  pushTap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
              }
          }) {}
    ~FormRescue() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_one();
        thread_.join();
    }
    FormRescue(const FormRescue&) = delete;
    FormRescue& operator=(const FormRescue&) = delete;

    std::atomic<bool> rescued = false;

private:
    static constexpr std::chrono::seconds kPatience{20};
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

// Neither a quit from the debug server nor closing the window may be lost
// behind the form: the held report ends as cancelled and the run ends.
TEST_F(ReportRun, TheHeldFormAnswersDebugCommandsAndAQuitEndsTheRun) {
    const std::uint16_t port = testsupport::freeLoopbackPort();
    RuntimeValue server("ORVANTA_DEBUG_SERVER", std::to_string(port));
    bootFixture();
    pressReportKey();
    stepUntilShot();
    testsupport::HttpAnswer frame;
    testsupport::HttpAnswer quit;
    std::thread client([&] {
        frame = testsupport::postCommand(port, "frame");
        quit = testsupport::postCommand(port, "quit");
    });
    bool rescued = false;
    {
        FormRescue rescue;
        holdingStep([] {});
        rescued = rescue.rescued;
    }
    client.join();
    EXPECT_FALSE(rescued) << "the quit did not end the held form";
    EXPECT_EQ(frame.status, 200);
    EXPECT_TRUE(frame.body.starts_with("frame=")) << frame.body;
    EXPECT_EQ(quit.body, "quitting\n");
    EXPECT_TRUE(log.contains("[bugreport] report cancelled; nothing saved"));
    EXPECT_EQ(session->end(), TitleSession::EndReason::quit);
    EXPECT_TRUE(entriesOf(root.path()).empty());
}

TEST_F(ReportRun, ClosingTheWindowEndsTheHeldRun) {
    bootFixture();
    pressReportKey();
    stepUntilShot();
    bool rescued = false;
    {
        FormRescue rescue;
        holdingStep([] {
            SDL_Event event{};
            event.type = SDL_EVENT_QUIT;
            ASSERT_TRUE(SDL_PushEvent(&event));
        });
        rescued = rescue.rescued;
    }
    EXPECT_FALSE(rescued) << "closing the window did not end the held form";
    EXPECT_TRUE(log.contains("[bugreport] report cancelled; nothing saved"));
    EXPECT_EQ(session->end(), TitleSession::EndReason::quit);
}

}  // namespace
