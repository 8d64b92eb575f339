/*
 * Exercises HostInput, which drains SDL's event queue on each poll and folds keys and gamepads
 * into active-low pad words for one or two ports. Keys and virtual gamepads are pushed into SDL
 * before a poll, and the returned Poll is checked. Hotkeys are latched from key-down events and
 * taken one at a time with takeHotkey. Other tests cover quitting, real pads closing when the
 * window is hidden or the no-pad setting is on, and the replies of debug button presses.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/knob_testing.h"
#include "psx/input/HostInput.h"
#include "psx/input/bindings.h"
#include "psx/input/pad_buttons.h"
#include "sdl_events.h"
#include "support/child_process.h"

namespace {

using inputtest::pushEvent;
using inputtest::pushKey;
using inputtest::VirtualGamepad;
using psx::input::HostInput;
using psx::input::InjectedPress;
namespace button = psx::input::button;

// Pad words are active low: a held button is a 0 bit, so pressed(button::up) has every bit set but
// up's.
constexpr std::uint16_t pressed(std::uint16_t buttons) { return static_cast<std::uint16_t>(~buttons); }

class HostInputTest : public ::testing::Test {
protected:
    // Polls with the window shown, which is the first argument; ports is how many ports the title
    // reads.
    HostInput::Poll poll(unsigned ports = 1) { return input.poll(true, ports); }

    HostInput input;
};

// W and the Up arrow both map to up, so up stays held until the second of them is released. K, Tab
// and 3 held together give cross, select and r2 in one word.
TEST_F(HostInputTest, KeysOfOneButtonGiveOneBitAndReleaseOnlyWhenBothAreUp) {
    pushKey(SDL_SCANCODE_W, true);
    pushKey(SDL_SCANCODE_UP, true);
    EXPECT_EQ(poll().port1, pressed(button::up));
    pushKey(SDL_SCANCODE_W, false);
    EXPECT_EQ(poll().port1, pressed(button::up));
    pushKey(SDL_SCANCODE_UP, false);
    EXPECT_EQ(poll().port1, button::kReleased);

    pushKey(SDL_SCANCODE_K, true);
    pushKey(SDL_SCANCODE_TAB, true);
    pushKey(SDL_SCANCODE_3, true);
    EXPECT_EQ(poll().port1, pressed(button::cross | button::select | button::r2));
}

// A hotkey tapped within one frame (down and up both queued before the next
// poll) is seen; two taps are two presses; a key's repeats are the same press.
TEST_F(HostInputTest, EveryHotkeyPressIsTakenFromItsKeyDownEvent) {
    struct Case {
        SDL_Scancode key;
        HostInput::Hotkey hotkey;
    };
    const Case cases[] = {{SDL_SCANCODE_P, HostInput::Hotkey::pause},
                          {SDL_SCANCODE_PERIOD, HostInput::Hotkey::step},
                          {SDL_SCANCODE_B, HostInput::Hotkey::bugReport}};
    // Each key gets two complete taps, then one down with an auto-repeat, which makes three
    // presses in all, so the fourth take must fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        for (int tap = 0; tap < 2; ++tap) {
            pushKey(c.key, true);
            pushKey(c.key, false);
        }
        pushKey(c.key, true);
        SDL_Event repeat{};
        repeat.type = SDL_EVENT_KEY_DOWN;
        repeat.key.scancode = c.key;
        repeat.key.down = true;
        repeat.key.repeat = true;
        ASSERT_TRUE(SDL_PushEvent(&repeat));
        poll();
        pushKey(c.key, false);
        poll();
        for (int press = 0; press < 3; ++press) {
            EXPECT_TRUE(input.takeHotkey(c.hotkey)) << "press " << press;
        }
        EXPECT_FALSE(input.takeHotkey(c.hotkey)) << "a repeat or a release is no press";
    }
}

TEST_F(HostInputTest, QuitEventSetsTheQuitFlag) {
    bool quit = false;
    input.setQuitFlag(&quit);
    pushEvent(SDL_EVENT_QUIT);
    input.drainEvents();
    EXPECT_TRUE(quit);
}

// Runs in a child process with no flag set, so drainEvents must end the process itself; the return
// of 3 is reached only if it does not.
KEPLIN_SCENARIO(quit_without_flag_ends_the_process) {
    HostInput input;
    SDL_Event event{};
    event.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&event);
    input.drainEvents();
    return 3;
}

// The child runs under SDL's offscreen video driver; status 0 rather than 3 shows that drainEvents
// ended it.
TEST(HostInputProcess, QuitEventWithoutAFlagEndsTheProcessWithStatusZero) {
    const testsupport::ChildResult result =
        testsupport::run_scenario("quit_without_flag_ends_the_process", {.env = {{"SDL_VIDEO_DRIVER", "offscreen"}}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(HostInputTest, StickPastTheDeadZoneIsADirectionAndAtTheThresholdIsNot) {
    ASSERT_TRUE(input.gamepadsReady());
    VirtualGamepad pad;
    struct Case {
        SDL_GamepadAxis axis;
        Sint16 value;
        std::uint16_t expected;
    };
    // 22000 sits at the dead zone and reads released, while 22001 is past it; triggers pushed
    // fully in read as l2 and r2.
    const Case cases[] = {
        {SDL_GAMEPAD_AXIS_LEFTX, -22001, pressed(button::left)},
        {SDL_GAMEPAD_AXIS_LEFTX, -22000, button::kReleased},
        {SDL_GAMEPAD_AXIS_LEFTX, 22001, pressed(button::right)},
        {SDL_GAMEPAD_AXIS_LEFTX, 22000, button::kReleased},
        {SDL_GAMEPAD_AXIS_LEFTY, -22001, pressed(button::up)},
        {SDL_GAMEPAD_AXIS_LEFTY, 22001, pressed(button::down)},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, pressed(button::l2)},
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, pressed(button::r2)},
    };
    for (const Case& c : cases) {
        pad.axis(c.axis, c.value);
        EXPECT_EQ(poll().port1, c.expected) << "axis " << c.axis << " at " << c.value;
        // The axis is put back to centre so the next case starts from a neutral stick.
        pad.axis(c.axis, 0);
    }
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // The right stick sets no button bits; its raw value comes through as stick1X.
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, -1234);
    const HostInput::Poll polled = poll();
    EXPECT_EQ(polled.port1, pressed(button::cross));
    EXPECT_EQ(polled.stick1X, -1234);
    EXPECT_FALSE(polled.port2Present);
}

TEST_F(HostInputTest, TwoPadsTakePortsInSlotOrderWhenTheTitleReadsTwo) {
    VirtualGamepad first, second;
    first.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    second.button(SDL_GAMEPAD_BUTTON_EAST, true);
    second.axis(SDL_GAMEPAD_AXIS_RIGHTY, 500);

    // With two ports read, the pads fill port 1 and port 2 in slot order, and each keeps its own
    // stick values.
    const HostInput::Poll two = poll(2);
    EXPECT_EQ(two.port1, pressed(button::cross));
    EXPECT_EQ(two.port2, pressed(button::circle));
    EXPECT_TRUE(two.port2Present);
    EXPECT_EQ(two.stick2Y, 500);
    EXPECT_EQ(two.stick1Y, 0);

    // With one port read, both pads fold into port 1 as cross and circle together, and port 2
    // reads released and absent.
    const HostInput::Poll one = poll(1);
    EXPECT_EQ(one.port1, pressed(button::cross | button::circle));
    EXPECT_EQ(one.port2, button::kReleased);
    EXPECT_FALSE(one.port2Present);
}

TEST_F(HostInputTest, RealPadsCloseWhileTheWindowIsHidden) {
    VirtualGamepad pad;
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    EXPECT_EQ(poll().port1, pressed(button::triangle));
    // Polling with the window hidden closes real pads, so the held triangle reads released.
    EXPECT_EQ(input.poll(false, 1).port1, button::kReleased);
    EXPECT_EQ(poll().port1, pressed(button::triangle)) << "showing the window opens it again";
}

TEST(HostInputNoPad, NoPadSettingKeepsRealPadsClosed) {
    // The setting is in place before HostInput is built, so the virtual pad's triangle never
    // reaches port 1.
    knobtesting::RuntimeValue noPad("ORVANTA_PAD_NOPAD", "1");
    HostInput input;
    VirtualGamepad pad;
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    EXPECT_TRUE(input.noPadRequested());
    EXPECT_EQ(input.poll(true, 1).port1, button::kReleased);
}

TEST_F(HostInputTest, DebugPressesNeedOneButtonAndJoinTheirReplies) {
    // padButton takes a mask of a single button, so cross and circle together, shown as 0x6000,
    // are refused.
    EXPECT_EQ(input.padButton(button::cross | button::circle, InjectedPress::down, 0, 0),
              "pad: 0x6000 is not one PSX button");
    EXPECT_EQ(input.padButtons(0, InjectedPress::down, 0, 0), "pad: no button named");
    // padButtons makes one press per button and joins the replies with a semicolon, lefttrigger
    // for l2 before a for cross; the count of 4 is in pad frames.
    EXPECT_EQ(input.padButtons(button::cross | button::l2, InjectedPress::tap, 4, 0),
              "gamepad lefttrigger tap for 4 pad frame(s); gamepad a tap for 4 pad frame(s)");
}

TEST(ButtonNames, DebugCommandNamesGiveTheirBits) {
    struct Case {
        const char* name;
        std::uint16_t mask;
    };
    // Short and long names both resolve, as x and cross do. Names are case sensitive, so X gives
    // 0, and an empty name also gives 0.
    for (const Case& c : {Case{"select", button::select}, Case{"x", button::cross}, Case{"cross", button::cross},
                          Case{"sq", button::square}, Case{"t", button::triangle}, Case{"o", button::circle},
                          Case{"r2", button::r2}, Case{"l3", button::l3}, Case{"X", 0}, Case{"", 0}}) {
        EXPECT_EQ(psx::input::buttonNamed(c.name), c.mask) << c.name;
    }
}

}  // namespace
