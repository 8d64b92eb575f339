// Host input with a real overlay on the render device (under Xvfb): what
// reaches the live overlay, when it holds the player's input, and the
// hotkeys that stand down while it types.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "bug_report/Draft.h"
#include "bug_report/Form.h"
#include "psx/config/config.h"
#include "psx/game/Game.h"
#include "psx/input/HostInput.h"
#include "psx/input/pad_buttons.h"
#include "sdl_events.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "ui/RmlOverlay.h"

namespace {

using inputtest::pushKey;
using psx::input::HostInput;
namespace button = psx::input::button;

// Active-low pad word, in which each held button is a 0 bit.
constexpr std::uint16_t pressed(std::uint16_t buttons) { return static_cast<std::uint16_t>(~buttons); }

// A machine brought up with its overlay and the authored menu; its own host
// input drains the pushed events.
class OverlayInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        game = testsupport::makeGame();
        testsupport::captureLines("", [&] { game->render().bringUp(); });
        // The tests depend on the authored menu, so a missing one stops each test before any input
        // is pushed.
        ASSERT_TRUE(game->overlay.hasMenu());
    }
    // Polls the game's own HostInput with the window shown and one port, so pushed events reach
    // the game's overlay.
    HostInput::Poll poll() { return input().poll(true, 1); }
    HostInput& input() { return game->input; }

    std::unique_ptr<Game> game;
};

TEST_F(OverlayInputTest, AltReturnTogglesFullscreenAndReachesNeitherOverlayNorPad) {
    RmlOverlay& overlay = game->overlay;
    overlay.setVisible(true);
    ASSERT_NE(overlay.menu()->focused_row(), nullptr) << "the aspect row has the focus";
    const std::int32_t aspect = game->mods.aspect;
    const bool before = psx::config::fullscreen();

    // Return with Alt held toggles fullscreen and is consumed: the focused aspect row is
    // unchanged, port 1 reads released and the key-state table never records Return as down.
    pushKey(SDL_SCANCODE_LALT, true, SDL_KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT);
    const HostInput::Poll held = poll();
    EXPECT_EQ(psx::config::fullscreen(), !before);
    EXPECT_EQ(game->mods.aspect, aspect) << "Return did not reach the menu";
    EXPECT_EQ(held.port1, button::kReleased);
    EXPECT_FALSE(input().keyDown(SDL_SCANCODE_RETURN)) << "Return did not reach the key-state table";

    pushKey(SDL_SCANCODE_LALT, false);
    // F11 toggles fullscreen back and leaves the menu shown.
    pushKey(SDL_SCANCODE_F11, true);
    poll();
    EXPECT_EQ(psx::config::fullscreen(), before);
    EXPECT_TRUE(overlay.visible());

    // With the menu shown, Return activates its focused aspect row, and the pad still reads
    // released.
    pushKey(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(poll().port1, button::kReleased) << "the shown menu holds the player's input";
    EXPECT_NE(game->mods.aspect, aspect) << "Return without Alt activates the focused row";

    // Escape hides the menu. Return is then released and pressed again, so its new down edge
    // reaches the pad with the menu gone.
    pushKey(SDL_SCANCODE_ESCAPE, true);
    pushKey(SDL_SCANCODE_RETURN, false);
    pushKey(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(poll().port1, pressed(button::start)) << "with the menu hidden Return is Start";
}

TEST_F(OverlayInputTest, OnlyTheLiveOverlayTakesEventsAndItsShownMenuHoldsThePlayersInput) {
    // The game's own overlay is taken out of the running, so only the two overlays attached here
    // can be live.
    input().setOverlayLive(&game->overlay, false);
    RmlOverlay first, second;
    testsupport::captureLines("", [&] {
        first.init(*game->device.overlayLibrary(), {640, 480});
        second.init(*game->device.overlayLibrary(), {640, 480});
    });
    input().attachOverlay(&first);
    input().attachOverlay(&second);
    // With first marked not live, second is the live overlay.
    input().setOverlayLive(&first, false);
    EXPECT_EQ(input().liveOverlay(), &second);

    // J is square, and with no menu shown it reaches port 1.
    pushKey(SDL_SCANCODE_J, true);
    EXPECT_EQ(poll().port1, pressed(button::square));
    // Escape opens only second's menu; while that menu is shown, the J still held no longer
    // reaches the pad.
    pushKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_EQ(poll().port1, button::kReleased);
    EXPECT_TRUE(second.visible());
    EXPECT_FALSE(first.visible());
    EXPECT_FALSE(game->overlay.visible());

    pushKey(SDL_SCANCODE_ESCAPE, false);
    // A fresh Escape down hides the menu again, and J, held since it was pushed, reads as square
    // once more.
    pushKey(SDL_SCANCODE_ESCAPE, true);
    EXPECT_EQ(poll().port1, pressed(button::square));
    EXPECT_FALSE(second.visible());

    input().detachOverlay(&second);
    input().detachOverlay(&first);
    EXPECT_EQ(input().liveOverlay(), nullptr);
}

TEST_F(OverlayInputTest, HotkeysLatchOnTheirDownEdgeButNotWhileTheOverlayTypes) {
    // P stays down across two polls but latches a single pause.
    pushKey(SDL_SCANCODE_P, true);
    poll();
    poll();
    EXPECT_TRUE(input().takeHotkey(HostInput::Hotkey::pause));
    EXPECT_FALSE(input().takeHotkey(HostInput::Hotkey::pause)) << "a held key latches once";
    EXPECT_FALSE(input().takeHotkey(HostInput::Hotkey::step));

    testsupport::ScratchDirectory reports("overlay-input");
    std::string error;
    std::optional<bug_report::Draft> draft = bug_report::Draft::open(reports.path(), "test", {}, error);
    ASSERT_TRUE(draft) << error;
    // The bug report form puts the overlay into typing text, and hotkeys stand down while it
    // types.
    bug_report::Form* form = game->overlay.showBugReport(*draft);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(game->overlay.typingText());

    // A fresh P down and its text event arrive while the form is typing, so no pause latches and
    // the letter goes into the summary.
    pushKey(SDL_SCANCODE_P, false);
    pushKey(SDL_SCANCODE_P, true);
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    text.text.text = "p";
    ASSERT_TRUE(SDL_PushEvent(&text));
    poll();
    EXPECT_FALSE(input().takeHotkey(HostInput::Hotkey::pause));
    EXPECT_EQ(form->text().summary, "p") << "the keys still reach the overlay";

    // Once the form is closed, period and B latch step and bug report, while the P pressed during
    // typing stays unlatched.
    game->overlay.closeBugReport();
    pushKey(SDL_SCANCODE_P, false);
    pushKey(SDL_SCANCODE_PERIOD, true);
    pushKey(SDL_SCANCODE_B, true);
    poll();
    EXPECT_TRUE(input().takeHotkey(HostInput::Hotkey::step));
    EXPECT_TRUE(input().takeHotkey(HostInput::Hotkey::bugReport));
    EXPECT_FALSE(input().takeHotkey(HostInput::Hotkey::pause));
}

// The report key opens the form while it is still held: what that press and
// its repeats make (a late text event, an auto-repeat) is not typed into the
// summary; the first other key is.
TEST_F(OverlayInputTest, TheReportKeyTypesNothingIntoTheFormItOpens) {
    // B is still down when the form opens, just as after a press of the report key.
    pushKey(SDL_SCANCODE_B, true);
    poll();
    ASSERT_TRUE(input().takeHotkey(HostInput::Hotkey::bugReport));
    testsupport::ScratchDirectory reports("overlay-input");
    std::string error;
    std::optional<bug_report::Draft> draft = bug_report::Draft::open(reports.path(), "test", {}, error);
    ASSERT_TRUE(draft) << error;
    bug_report::Form* form = game->overlay.showBugReport(*draft);
    ASSERT_NE(form, nullptr);

    const auto pushText = [](const char* typed) {
        SDL_Event text{};
        text.type = SDL_EVENT_TEXT_INPUT;
        text.text.text = typed;
        ASSERT_TRUE(SDL_PushEvent(&text));
    };
    // A late text event, an auto-repeat and another text event all come from that same B press
    // before its release.
    pushText("b");
    SDL_Event repeat{};
    repeat.type = SDL_EVENT_KEY_DOWN;
    repeat.key.scancode = SDL_SCANCODE_B;
    repeat.key.key = SDLK_B;
    repeat.key.down = true;
    repeat.key.repeat = true;
    ASSERT_TRUE(SDL_PushEvent(&repeat));
    pushText("b");
    pushKey(SDL_SCANCODE_B, false);
    poll();
    EXPECT_EQ(form->text().summary, "");

    // X is the first other key; after it, a fresh B press types normally, which gives xb.
    pushKey(SDL_SCANCODE_X, true);
    pushText("x");
    pushKey(SDL_SCANCODE_X, false);
    pushKey(SDL_SCANCODE_B, true);
    pushText("b");
    pushKey(SDL_SCANCODE_B, false);
    poll();
    EXPECT_EQ(form->text().summary, "xb") << "once the player types, B is a letter like any other";
    game->overlay.closeBugReport();
}

}  // namespace
