#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// How host keys and SDL gamepad controls map onto the console's pad buttons.
// Masks are single button bits (psx/input/pad_buttons.h); numbers are SDL3's
// scancodes, gamepad buttons and gamepad axes.
namespace psx::input {

struct KeyboardBinding {
    std::uint16_t mask;
    int scancode;
    int secondScancode;  // 0: none
};

struct GamepadBinding {
    std::uint16_t mask;
    int button;  // SDL gamepad button, -1 for a trigger
    int axis;    // SDL gamepad axis, -1 for a button
};

// A stick or trigger counts only beyond this magnitude.
inline constexpr int kAxisThreshold = 22000;

extern const std::array<KeyboardBinding, 14> kKeyboardBindings;
extern const std::array<GamepadBinding, 16> kGamepadBindings;

// The gamepad binding of one button bit, or null.
const GamepadBinding* gamepadBindingOf(std::uint16_t mask);
// The keyboard binding of one button bit, or null (L3 and R3 have none).
const KeyboardBinding* keyboardBindingOf(std::uint16_t mask);

// The bit of a button named in a debug command ("x", "cross", "l2"...), 0 for any other name.
std::uint16_t buttonNamed(std::string_view name);

}  // namespace psx::input
