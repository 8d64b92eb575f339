/*
 * Checks InputInjection, which turns debug commands into SDL events aimed at a window ID and
 * answers each with a text reply. Bad names and out-of-range values get a reply and queue no
 * event. Each test injects input, then reads the events back from SDL's queue. Tap releases wait
 * for afterInputTurn or afterPadFrame, depending on the tap's clock. Virtual gamepads keep their
 * values until afterGamepadOpened. SDL's keyboard modifier state is global, so the fixture clears
 * it around every test.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "psx/input/HostInput.h"
#include "psx/input/InputInjection.h"
#include "psx/input/pad_buttons.h"
#include "support/log_capture.h"

namespace {

using psx::input::InjectedPress;
using psx::input::InputInjection;
using psx::input::TapClock;
using psx::input::WindowXY;

// Injected input meets a hidden window of the offscreen video driver; the
// events are read back from SDL's queue as host input would read them.
class Injection : public ::testing::Test {
protected:
    // The background hint is set before the video subsystem starts, and the final drain throws
    // away whatever events bringing up the window queued.
    void SetUp() override {
        // With a window and none focused SDL drops joystick input unless told otherwise.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("injection", 320, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        id = SDL_GetWindowID(window);
        SDL_SetModState(SDL_KMOD_NONE);
        drain();
    }
    // Clearing the modifier state again keeps an injected Shift that is still held from leaking
    // into the next test.
    void TearDown() override {
        SDL_SetModState(SDL_KMOD_NONE);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The queued events of the injected kinds.
    std::vector<SDL_Event> drain() {
        std::vector<SDL_Event> events;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_EVENT_KEY_DOWN:
                case SDL_EVENT_KEY_UP:
                case SDL_EVENT_TEXT_INPUT:
                case SDL_EVENT_MOUSE_MOTION:
                case SDL_EVENT_MOUSE_BUTTON_DOWN:
                case SDL_EVENT_MOUSE_BUTTON_UP:
                case SDL_EVENT_MOUSE_WHEEL:
                case SDL_EVENT_FINGER_DOWN:
                case SDL_EVENT_FINGER_UP:
                case SDL_EVENT_FINGER_MOTION:
                    events.push_back(event);
                    break;
                default:
                    break;
            }
        }
        return events;
    }

    SDL_Window* window = nullptr;
    // SDL's ID of the fixture window, passed to each injection call as its target.
    psx::input::WindowId id = 0;
    InputInjection injection;
};

TEST_F(Injection, KeysByNumberOrNameCarryTheModifierState) {
    // A bare number is taken as a scancode, so 4 is SDL_SCANCODE_A, and the reply names the key.
    EXPECT_EQ(injection.key(id, "4", InjectedPress::down, 0), "key A down");
    std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(events[0].key.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(events[0].key.windowID, id);
    EXPECT_TRUE(events[0].key.down);

    // 0, 512 and an unknown name are each refused with a reply that lists key names, and none of
    // them queues an event.
    for (const char* name : {"0", "512", "nonsense"}) {
        const std::string reply = injection.key(id, name, InjectedPress::down, 0);
        EXPECT_TRUE(reply.starts_with(std::string("key: \"") + name + "\" is not a key; names: A, B, C, D")) << reply;
    }
    EXPECT_TRUE(drain().empty());

    // Holding Left Shift sets SDL's modifier state, and the next key's event carries it.
    EXPECT_EQ(injection.key(id, "Left Shift", InjectedPress::down, 0), "key Left Shift down");
    injection.key(id, "A", InjectedPress::up, 0);
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key.mod, SDL_KMOD_LSHIFT);
    EXPECT_EQ(events[1].key.mod, SDL_KMOD_LSHIFT) << "the A key's event carries left shift";
    EXPECT_FALSE(events[1].key.down);

    injection.key(id, "Left Shift", InjectedPress::up, 0);
    // A tap of 1 releases after one input turn, and that release clears the modifier again.
    EXPECT_EQ(injection.key(id, "Left Shift", InjectedPress::tap, 1), "key Left Shift tap for 1 input turn(s)");
    injection.afterInputTurn();
    EXPECT_EQ(SDL_GetModState() & SDL_KMOD_LSHIFT, 0) << "the tap's release clears the modifier";
}

TEST_F(Injection, TapsReleaseOnTheirOwnClock) {
    // A tap of 3 input turns stays down through two turns, and pad frames do not advance this
    // clock; the third turn queues the key-up.
    EXPECT_EQ(injection.key(id, "A", InjectedPress::tap, 3), "key A tap for 3 input turn(s)");
    drain();
    for (int turn = 1; turn <= 2; ++turn) {
        injection.afterInputTurn();
        injection.afterPadFrame();
        EXPECT_TRUE(drain().empty()) << "turn " << turn;
    }
    injection.afterInputTurn();
    std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_EVENT_KEY_UP);

    // A count of 0 still waits for one turn, which queues both the down and the up.
    injection.key(id, "B", InjectedPress::tap, 0);
    injection.afterInputTurn();
    EXPECT_EQ(drain().size(), 2u) << "a count of 0 releases after one turn";

    // A debugger's pad-button tap is timed by pad frames: a paused game polls input but runs none.
    EXPECT_EQ(injection.gamepadButton(SDL_GAMEPAD_BUTTON_SOUTH, InjectedPress::tap, 2, TapClock::padFrame, 0),
              "gamepad a tap for 2 pad frame(s)");
    // Five input turns leave a pad-frame tap pending; the second pad frame releases it.
    for (int turn = 0; turn < 5; ++turn) {
        injection.afterInputTurn();
    }
    ASSERT_EQ(injection.pendingReleases().size(), 1u);
    injection.afterPadFrame();
    injection.afterPadFrame();
    EXPECT_TRUE(injection.pendingReleases().empty());
}

TEST_F(Injection, MouseButtonsTextAndWheel) {
    EXPECT_EQ(injection.mouseMove(id, {10, 20}), "mouse at 10,20");
    EXPECT_EQ(injection.mouseButton(id, "left", InjectedPress::down, 0), "mouse left down at 10,20");
    EXPECT_EQ(injection.mouseButton(id, "left", InjectedPress::tap, 1), "mouse left tap for 1 input turn(s) at 10,20");
    EXPECT_EQ(injection.mouseButton(id, "back", InjectedPress::down, 0),
              "mouse: \"back\" is not a button; buttons: left, middle, right, x1, x2");
    // Expected queue: motion, left down, tap down, tap up after the turn, motion, wheel, text. The
    // refused back button and the empty text add nothing, which gives 7 events.
    injection.afterInputTurn();
    EXPECT_EQ(injection.mouseMove(id, {15, 25}), "mouse at 15,25");
    EXPECT_EQ(injection.mouseWheel(id, {0, -2.5f}), "mouse wheel 0,-2.5 at 15,25");
    EXPECT_EQ(injection.text(id, "héllo"), "text \"héllo\"");
    EXPECT_EQ(injection.text(id, ""), "text: nothing to type");

    const std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[3].type, SDL_EVENT_MOUSE_BUTTON_UP) << "the tap lets go of the held press too";
    // The second move reports no buttons held and a relative x of 15 - 10 = 5.
    EXPECT_EQ(events[4].motion.state, 0u);
    EXPECT_EQ(events[4].motion.xrel, 5.0f);
    EXPECT_EQ(events[5].wheel.y, -2.5f);
    EXPECT_STREQ(events[6].text.text, "héllo") << "the kept copy lives until the drain";
    // afterDrain is called only after the text event is read, since that event points into the
    // copy that injection keeps.
    injection.afterDrain();
}

TEST_F(Injection, TouchIsNormalisedByTheWindowSizeAtTheTime) {
    // Fingers run from 0 to 9; a move needs a finger that is already down, and a second down for
    // the same finger is refused.
    EXPECT_EQ(injection.touch(id, 10, InjectedPress::down, {1, 1}, 0), "touch: finger 10 is outside 0..9");
    EXPECT_EQ(injection.touchMove(id, 9, {1, 1}), "touch: finger 9 is not down; `down` or `tap` it first");
    EXPECT_EQ(injection.touch(id, 3, InjectedPress::tap, {160, 120}, 1), "touch 3 tap for 1 input turn(s) at 160,120");
    EXPECT_EQ(injection.touch(id, 3, InjectedPress::tap, {160, 120}, 1), "touch: finger 3 is already down; `move` it");
    // The turn released the tapped finger 3, so an up for it is refused.
    injection.afterInputTurn();
    EXPECT_EQ(injection.touch(id, 3, InjectedPress::up, {0, 0}, 0), "touch: finger 3 is already up");
    EXPECT_EQ(injection.touch(id, 3, InjectedPress::down, {160, 120}, 0), "touch 3 down at 160,120");
    // SDL_SyncWindow waits for the resize, so the move to the same pixel is normalised by 640x480.
    ASSERT_TRUE(SDL_SetWindowSize(window, 640, 480));
    SDL_SyncWindow(window);
    EXPECT_EQ(injection.touchMove(id, 3, {160, 120}), "touch 3 moved to 160,120");
    // An unknown window ID has no size to normalise by, so the touch is refused.
    EXPECT_TRUE(
        injection.touch(0xDEAD, 4, InjectedPress::down, {1, 1}, 0).starts_with("touch: the window has no size: "));

    const std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].tfinger.fingerID, 4u);
    // Finger 3 reaches SDL as fingerID 4; x is 160 / 320 = 0.5 at the old width.
    EXPECT_FLOAT_EQ(events[0].tfinger.x, 0.5f);
    EXPECT_EQ(events[1].type, SDL_EVENT_FINGER_UP);
    EXPECT_EQ(events[1].tfinger.pressure, 0.0f);
    // 160 / 640 = 0.25, and dx is 0.25 - 0.5 = -0.25 against the finger's last position.
    EXPECT_FLOAT_EQ(events[3].tfinger.x, 0.25f) << "the same pixel after the window grew";
    EXPECT_FLOAT_EQ(events[3].tfinger.dx, -0.25f);
}

TEST_F(Injection, VirtualPadsTakeTheMakeAndHoldValuesUntilHostInputOpensThem) {
    // An unknown make, an axis value past the Sint16 range and unknown axis or button names are
    // refused with replies that list what is accepted.
    EXPECT_EQ(injection.gamepadMake("sega"),
              "gamepad make: \"sega\" is not one of xbox, playstation, nintendo, generic");
    EXPECT_EQ(injection.gamepadMake("xbox"), "gamepad make xbox (045e:02ea)");
    EXPECT_EQ(injection.gamepadAxis("leftx", 32768), "gamepad axis: 32768 is outside -32768..32767");
    EXPECT_TRUE(injection.gamepadAxis("wheel", 1).starts_with("gamepad axis: \"wheel\" is not an axis; axes: leftx, "));
    EXPECT_TRUE(injection.gamepadButton("jump", InjectedPress::down, 0)
                    .starts_with("gamepad: \"jump\" is not a button; buttons: a, b, x, y, back, guide, start"));

    testsupport::LogCapture log;
    EXPECT_EQ(injection.gamepadButton("a", InjectedPress::down, 0), "gamepad a down");
    EXPECT_EQ(injection.gamepadAxis("leftx", -32768), "gamepad axis leftx = -32768");
    // The last argument picks the port by index, so 1 means port 2; that port's virtual pad is
    // attached and logged.
    EXPECT_EQ(injection.gamepadTrigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, InjectedPress::down, 0, TapClock::padFrame, 1),
              "gamepad port 2 righttrigger down");
    EXPECT_TRUE(log.contains("[input] virtual gamepad "));
    EXPECT_TRUE(log.contains(" attached for injected port 2 input"));

    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    std::vector<SDL_JoystickID> virtualIds;
    // virtualPadPort gives the port index of injected pads, so this keeps only the pad for port 1.
    for (int i = 0; i < count; ++i) {
        if (injection.virtualPadPort(ids[i]) == 0u) {
            virtualIds.push_back(ids[i]);
        }
    }
    SDL_free(ids);
    ASSERT_EQ(virtualIds.size(), 1u);
    EXPECT_STREQ(SDL_GetGamepadNameForID(virtualIds[0]), "orvanta injected gamepad");
    EXPECT_EQ(SDL_GetGamepadVendorForID(virtualIds[0]), 0x045E);
    EXPECT_EQ(SDL_GetGamepadProductForID(virtualIds[0]), 0x02EA);

    SDL_Gamepad* pad = SDL_OpenGamepad(virtualIds[0]);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_UpdateGamepads();
    // The injected button and axis values are held back until afterGamepadOpened is called for
    // this pad's ID.
    EXPECT_FALSE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH)) << "held until host input opens the pad";
    EXPECT_TRUE(injection.afterGamepadOpened(virtualIds[0]));
    SDL_UpdateGamepads();
    EXPECT_TRUE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), -32768);
    injection.gamepadButton("a", InjectedPress::up, 0);
    SDL_UpdateGamepads();
    EXPECT_FALSE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH)) << "an opened pad takes values at once";
    SDL_CloseGamepad(pad);

    EXPECT_EQ(injection.gamepadMake("playstation"), "gamepad make playstation (054c:09cc)");
    // Choosing another make rebuilds the virtual pads, so the old ID is no longer one of them.
    EXPECT_EQ(injection.virtualPadPort(virtualIds[0]), std::nullopt) << "a new make remakes the pads";
}

}  // namespace
