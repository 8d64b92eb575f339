#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <SDL3/SDL_joystick.h>

namespace psx::input {

// How an injected input is pressed: held down, let go, or tapped (released
// again after a number of ticks of a TapClock).
enum class InjectedPress : std::uint8_t {
    down = 0,
    up = 1,
    tap = 2
};

// What times a tap: host input polls, or pad frames the game services.
enum class TapClock : std::uint8_t {
    inputTurn = 0,
    padFrame = 1
};

// Synthetic host input for scripted and debug use, a member of HostInput.
// The input-recording work fills it in (pushed SDL events and two virtual
// gamepads); until then it makes no virtual pad, so the hooks host input
// calls pass through and a press is answered with a refusal.
class InputInjection {
public:
    void afterInputTurn() {}
    void afterPadFrame() {}
    void afterDrain() {}
    bool afterGamepadOpened(SDL_JoystickID) { return false; }
    std::optional<unsigned> virtualPadPort(SDL_JoystickID) const { return std::nullopt; }

    std::string gamepadButton(int, InjectedPress, int, TapClock, unsigned) { return noVirtualPad(); }
    std::string gamepadTrigger(int, InjectedPress, int, TapClock, unsigned) { return noVirtualPad(); }

private:
    static std::string noVirtualPad() { return "gamepad: no virtual pad: input injection makes none in this build"; }
};

}  // namespace psx::input
