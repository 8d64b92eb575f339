// The picker over the fixture and the logo fixture: the panel previews with
// the logo read from a title screen, the picker loop driven by its menu and
// by keys, and whole runs of the product host over the picker's catalog.
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/host/PanelSessions.h"
#include "psx/host/PickerContent.h"
#include "psx/host/PickerRuntime.h"
#include "psx/host/PickerSession.h"
#include "psx/host/ProductHost.h"
#include "psx/host/SavedLogo.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleCatalog.h"
#include "support/child_process.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"
#include "support/logo_fixture.h"
#include "support/process_objects.h"
#include "support/tool_run.h"

namespace {

using psx::host::LogoImage;
using psx::host::PanelSessions;
using psx::host::PickerContent;
using psx::host::PickerRuntime;
using psx::host::PickerSession;
using psx::host::TitleAvailability;
using Outcome = PickerSession::Result::Outcome;

// Puts the executables of the fixture and the logo fixture where the picker's
// catalog provisions them, under `directory`.
void provision(const std::filesystem::path& directory) {
    // Each executable is written under scratch/bin/<folder>/<serial> of its title, where the probe
    // later finds it.
    testsupport::writeBytes(directory / "scratch/bin/fixture" / std::string(testsupport::kFixtureTitle.serial),
                            testsupport::guestExecutable("fixture_title"));
    testsupport::writeBytes(directory / "scratch/bin/logo" / std::string(testsupport::kLogoTitle.serial),
                            testsupport::guestExecutable("logo_title"));
}

// Queues a synthetic key event into SDL, for the picker's next poll to read.
void pushKey(SDL_Scancode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = key;
    event.key.down = down;
    SDL_PushEvent(&event);
}

// SDL reads its environment once, when first used: no sound card before
// any process object exists.
struct NoSoundCard {
    // Declared as the fixture's first member, so it is constructed before ProcessObjects and any
    // SDL use.
    NoSoundCard() { setenv("SDL_AUDIO_DRIVER", "dummy", 1); }
};

// A scratch working directory with both fixtures provisioned, a scratch
// configuration home and no sound card; the X server is the test's own.
class PickerHost : public testing::Test {
protected:
    // The probe's root is a relative path, so the working directory has to change before probing.
    PickerHost() {
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        provision(scratch / "work");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch / "work");
        entries = psx::host::TitleAvailabilityProbe("scratch/bin", testsupport::kPickerCatalog).probe();
    }
    // Restores the working directory so later tests do not run inside this scratch tree.
    ~PickerHost() override {
        std::filesystem::current_path(previous);
        unsetenv("XDG_CONFIG_HOME");
    }

    std::filesystem::path logoFile() const { return scratch / "config/logo/picker-logo.rgba"; }

    // Pixels are four bytes each, row by row, so texel (x, y) starts at (y × width + x) × 4.
    static std::array<std::uint8_t, 4> pixel(const LogoImage& image, int x, int y) {
        const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
        return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
    }

    NoSoundCard noSoundCard;
    testsupport::ScratchDirectory scratch{"picker"};
    std::filesystem::path previous;
    std::vector<TitleAvailability> entries;
    testsupport::PickerCatalog catalog;
    testsupport::ProcessObjects objects;
};

TEST_F(PickerHost, TheLogoSeenOnTwoStepsInARowIsKeptOnceAndShownOffItsTitleScreen) {
    const PickerContent content(entries, {});
    ASSERT_EQ(content.panels, (std::vector<int>{0, 1}));
    testsupport::LogCapture log;
    {
        PanelSessions panels(catalog, content, objects.services);
        // Only the focused panel is stepped, so focusing panel 1 makes the next advance boot the
        // logo title.
        panels.focus(1);
        panels.advance();
        EXPECT_TRUE(log.contains("[picker] booted panel 1: Logo"));
        EXPECT_FALSE(log.contains("its own logo"));
        EXPECT_FALSE(std::filesystem::exists(logoFile()));
        // The logo is read on the second step, not the boot step, and is saved at once.
        panels.advance();
        EXPECT_EQ(log.count("[picker] Logo: its own logo read from its title screen, 32x16"), 1u);
        EXPECT_TRUE(std::filesystem::exists(logoFile()));
        // While the title shows its own logo, the panel adds none of its own.
        EXPECT_EQ(panels.logo(1), nullptr) << "the title shows its own logo";
        // Steps on until the title has moved past its logo screen, where the kept logo is shown
        // over the panel.
        while (panels.session(1)->steps() < 62) {
            panels.advance();
        }
        const psx::host::PanelLogo* logo = panels.logo(1);
        ASSERT_NE(logo, nullptr) << "off its title screen the kept logo shows";
        // Further steps do not read the logo again.
        EXPECT_EQ(log.count("its own logo read"), 1u);

        // The left half is a sprite, the right half a quad; the notch in the
        // top row (texels 12 to 19) is transparent.
        const LogoImage& image = logo->image;
        ASSERT_EQ(image.width, 32);
        ASSERT_EQ(image.height, 16);
        const std::array<std::uint8_t, 4> gold{255, 206, 0, 255};
        const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
        const std::array<std::uint8_t, 4> blue{0, 0, 255, 255};
        const std::array<std::uint8_t, 4> clear{0, 0, 0, 0};
        EXPECT_EQ(pixel(image, 0, 0), gold);
        EXPECT_EQ(pixel(image, 12, 0), clear);
        EXPECT_EQ(pixel(image, 19, 0), clear);
        EXPECT_EQ(pixel(image, 20, 0), gold);
        EXPECT_EQ(pixel(image, 4, 1), white);
        EXPECT_EQ(pixel(image, 4, 4), blue);
        EXPECT_EQ(pixel(image, 28, 4), blue);
        EXPECT_EQ(pixel(image, 31, 8), gold);
    }
    // A fresh set of sessions loads the saved file for the logo title, and gives none to the
    // fixture.
    const PanelSessions again(catalog, content, objects.services);
    ASSERT_NE(again.logo(1), nullptr) << "the next picker run starts with the kept logo";
    EXPECT_EQ(again.logo(1)->image, psx::host::SavedLogo(testsupport::kLogoTitle).load());
    EXPECT_EQ(again.logo(0), nullptr);
}

TEST_F(PickerHost, ATitleThatCannotBootLeavesItsPanelEmptyAndSaysSoOnce) {
    // Sixty-four zero bytes stand as an executable that fails to boot.
    std::vector<TitleAvailability> broken(1);
    broken[0].identity = &testsupport::kSecondTitle;
    broken[0].index = 2;
    broken[0].executable = "scratch/bin/second/TEST_000.02";
    broken[0].bytes.assign(64, 0);
    broken[0].state = psx::host::AvailabilityState::available;
    const PickerContent content(broken, {});
    PanelSessions panels(catalog, content, objects.services);
    testsupport::LogCapture log;
    // A failed boot executes nothing on any advance.
    EXPECT_EQ(panels.advance(), 0u);
    EXPECT_EQ(panels.advance(), 0u);
    EXPECT_EQ(log.count("[picker:error] Second could not be booted: its panel stays empty"), 1u);
    // The error is said once across both advances, and it is the only picker line.
    EXPECT_EQ(log.count("[picker"), 1u);
    EXPECT_EQ(panels.focusedMachine(), nullptr);
}

TEST_F(PickerHost, ConfirmingThrowsThePreviewsAwayForAFreshSession) {
    const PickerContent content(entries, {});
    PanelSessions panels(catalog, content, objects.services);
    // The first advance boots panel 0, and the second runs it, giving it a picture and two steps.
    panels.advance();
    panels.advance();
    EXPECT_NE(panels.focusedMachine(), nullptr);
    EXPECT_TRUE(panels.panelReady(0));
    EXPECT_TRUE(panels.summary().starts_with("panels: [0]*fixture picture steps=2 insns=")) << panels.summary();
    EXPECT_TRUE(panels.summary().ends_with(" [1] logo cold steps=0 insns=0")) << panels.summary();
    EXPECT_GT(panels.executedInstructions(0), 0u);

    testsupport::LogCapture log;
    // Confirming hands back a new, unbooted session for the chosen title and drops every preview.
    const std::unique_ptr<psx::host::TitleSession> chosen = panels.confirm();
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(chosen->booted());
    EXPECT_EQ(chosen->title().slug, "fixture");
    EXPECT_TRUE(log.contains(
        "[picker] confirmed panel 0: Fixture boots fresh into the window (its preview demo is discarded)"));
    EXPECT_EQ(panels.focusedMachine(), nullptr);
    EXPECT_EQ(panels.session(0), nullptr);
    EXPECT_EQ(panels.summary(), "panels:");
}

TEST_F(PickerHost, ABudgetEndsTheLoopWithTheSummary) {
    const PickerContent content(entries, {});
    PickerRuntime runtime;
    PickerSession picker(runtime, catalog, content, objects.services);
    // The budget stops the loop after three frames, before any choice.
    objects.budget.limit = 3;
    testsupport::LogCapture log;
    const PickerSession::Result result = picker.run();
    EXPECT_EQ(result.outcome, Outcome::ended);
    EXPECT_EQ(result.session, nullptr);
    EXPECT_EQ(
        log.count("[picker] selector ended after 3 frame(s) with no choice; panels: [0]*fixture picture steps=3 "), 1u);
    EXPECT_EQ(picker.panels().focusedPanel(), 0);
}

TEST_F(PickerHost, MenuRequestsAreTakenAtTheNextTurn) {
    const PickerContent content(entries, {});
    PickerRuntime runtime;
    {
        PickerSession picker(runtime, catalog, content, objects.services);
        // The request is made before run, and the first turn applies it: left from 0 wraps to the
        // last of two panels.
        EXPECT_EQ(runtime.select("left"), "ok: step left");
        objects.budget.limit = 1;
        EXPECT_EQ(picker.run().outcome, Outcome::ended);
        EXPECT_EQ(picker.panels().focusedPanel(), 1) << "left of the first panel is the last";
    }
    // The runtime outlives the first session and is lent to a second one, which starts focused at
    // 0.
    objects.budget = {};
    PickerSession picker(runtime, catalog, content, objects.services);
    EXPECT_EQ(runtime.pick("logo"), "ok: starting logo");
    testsupport::LogCapture log;
    const PickerSession::Result result = picker.run();
    ASSERT_EQ(result.outcome, Outcome::chosen);
    ASSERT_NE(result.session, nullptr);
    EXPECT_EQ(result.session->title().slug, "logo");
    EXPECT_TRUE(log.contains("[picker] logo confirmed at panel 1; it boots fresh into the window"));
    // After a choice, the picker keeps no machine.
    EXPECT_EQ(picker.machine(), nullptr) << "the picker's machine is gone";
}

TEST_F(PickerHost, KeysMoveTheFocusAndStartConfirms) {
    const PickerContent content(entries, {});
    PickerRuntime runtime;
    objects.device.bringUp();
    {
        objects.budget.limit = 1;
        PickerSession picker(runtime, catalog, content, objects.services);
        pushKey(SDL_SCANCODE_RIGHT, true);
        pushKey(SDL_SCANCODE_LEFT, true);
        picker.run();
        // Both keys pressed within one frame cancel out.
        EXPECT_EQ(picker.panels().focusedPanel(), 0) << "right and left in one field cancel out";
        // Releasing the keys before the next session keeps them from counting as held there.
        pushKey(SDL_SCANCODE_RIGHT, false);
        pushKey(SDL_SCANCODE_LEFT, false);
    }
    {
        objects.budget = {.limit = 2};
        PickerSession picker(runtime, catalog, content, objects.services);
        pushKey(SDL_SCANCODE_RIGHT, true);
        picker.run();
        pushKey(SDL_SCANCODE_RIGHT, false);
        // A single right press, over a two-frame budget, moves focus to panel 1.
        EXPECT_EQ(picker.panels().focusedPanel(), 1);
    }
    objects.budget = {};
    // A new session starts focused at panel 0 again, so Return chooses the fixture.
    PickerSession picker(runtime, catalog, content, objects.services);
    pushKey(SDL_SCANCODE_RETURN, true);
    const PickerSession::Result result = picker.run();
    pushKey(SDL_SCANCODE_RETURN, false);
    ASSERT_EQ(result.outcome, Outcome::chosen);
    EXPECT_EQ(result.session->title().slug, "fixture");
}

// The whole programs' watchdog, in seconds: a panel booting inside a picker
// turn on the shared software GPU may take longer than the product's 3.
constexpr const char* kPatientWatchdog = "60";

// The fixture asking to go back to the selector on its third drawn frame in
// the window, letting go of Return as it does.
class ReturningRuntime final : public testsupport::FixtureRuntime {
public:
    // The callback runs on each drawn frame and counts only frames drawn outside the preview.
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0, [this](Core& core) {
            // On the third window frame, it releases Return so the picker that comes back does not
            // read it as still held.
            if (!core.game->sessionRun.preview() && ++windowDraws == 3) {
                pushKey(SDL_SCANCODE_RETURN, false);
                core.game->sessionRun.requestReturn();
            }
        });
    }

private:
    int windowDraws = 0;
};

// Runs as a child program: a picker, the fixture chosen by Return, its return to the picker, and a
// second picker.
KEPLIN_SCENARIO(picker_return) {
    ReturningRuntime fixture;
    const testsupport::PickerCatalog catalog(&fixture);
    char program[] = "fixture_host";
    std::array<char*, 2> argv{program, nullptr};
    // The key waits in SDL's queue for the picker's first pad service.
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    pushKey(SDL_SCANCODE_RETURN, true);
    return psx::host::ProductHost(catalog).run(1, argv.data());
}

TEST_F(PickerHost, ReturnStartsTheFocusedTitleAndItsReturnBringsThePickerBack) {
    const testsupport::ChildResult child =
        testsupport::run_scenario("picker_return", {.env = {{"ORVANTA_NATIVE_FRAMES", "12"},
                                                            {"ORVANTA_WATCHDOG", kPatientWatchdog},
                                                            {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                                            {"ORVANTA_ASSET_DIR", std::getenv("ORVANTA_ASSET_DIR")}},
                                                    .working_directory = (scratch / "work").string()});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    const auto count = [&child](std::string_view text) { return testsupport::lines_with(child.err, text).size(); };
    // The panel line appears twice, once per picker run, while the title is confirmed and started
    // once.
    EXPECT_EQ(count("[picker] 2 title panel(s) over the probed catalog"), 2u) << child.err;
    EXPECT_EQ(count("[picker] confirmed panel 0: Fixture boots fresh into the window (its preview demo is discarded)"),
              1u);
    EXPECT_EQ(count("[host] starting Fixture (TEST_000.01)"), 1u);
    // The first picker ends by a choice, so only the second one logs that it ended.
    EXPECT_EQ(count("[picker] selector ended after "), 1u) << child.err;
}

TEST_F(PickerHost, TheFixtureHostRunsThePickerOverItsCatalog) {
    // Set in this process around the run and unset after it, so other tests do not inherit them.
    setenv("FIXTURE_HOST_CATALOG", "picker", 1);
    setenv("ORVANTA_WATCHDOG", kPatientWatchdog, 1);
    setenv("ORVANTA_NATIVE_FRAMES", "30", 1);
    const testsupport::ToolRun run = testsupport::runProgram({ORVANTA_TOOL_FIXTURE_HOST});
    unsetenv("FIXTURE_HOST_CATALOG");
    unsetenv("ORVANTA_NATIVE_FRAMES");
    unsetenv("ORVANTA_WATCHDOG");
    EXPECT_EQ(run.status, 0) << run.output;
    const auto count = [&run](std::string_view text) { return testsupport::lines_with(run.output, text).size(); };
    EXPECT_EQ(count("[picker] 2 title panel(s) over the probed catalog"), 1u) << run.output;
    EXPECT_EQ(count("[picker] booted panel 0: Fixture"), 1u);
    // The frame count in the end line matches ORVANTA_NATIVE_FRAMES, and the fixture panel,
    // focused, has a picture.
    EXPECT_EQ(count("[picker] selector ended after 30 frame(s) with no choice; panels: [0]*fixture picture "), 1u)
        << run.output;
}

}  // namespace
