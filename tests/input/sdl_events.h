#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

// Host events and a gamepad made the way a person would make them, through
// SDL's own event queue and a virtual joystick.
namespace inputtest {

inline void pushKey(SDL_Scancode key, bool down, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = key;
    event.key.key = SDL_GetKeyFromScancode(key, mod, false);
    event.key.down = down;
    event.key.mod = mod;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

inline void pushEvent(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// A gamepad attached as a virtual joystick; SDL reports it like a plugged-in pad.
class VirtualGamepad {
public:
    explicit VirtualGamepad(SDL_GamepadType type = SDL_GAMEPAD_TYPE_XBOXONE) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.vendor_id = type == SDL_GAMEPAD_TYPE_PS4 ? 0x054C : 0x045E;
        desc.product_id = type == SDL_GAMEPAD_TYPE_PS4 ? 0x09CC : 0x02EA;
        desc.name = "test gamepad";
        id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        joystick = SDL_OpenJoystick(id);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
    }
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;
    ~VirtualGamepad() {
        SDL_CloseJoystick(joystick);
        SDL_DetachVirtualJoystick(id);
    }

    void axis(SDL_GamepadAxis which, Sint16 value) { SDL_SetJoystickVirtualAxis(joystick, which, value); }
    void button(SDL_GamepadButton which, bool down) { SDL_SetJoystickVirtualButton(joystick, which, down); }

    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;
};

}  // namespace inputtest
