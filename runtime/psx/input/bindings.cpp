/*
 * Holds the fixed host-to-pad binding tables and three lookups over them. The binding lookups
 * search linearly for an exact mask, so only a single button bit finds an entry; a combined mask
 * such as up plus left gets null. buttonNamed maps debug-command names to the same bits, giving
 * the face buttons both a short and a long name.
 */
#include "psx/input/bindings.h"

#include <algorithm>
#include <utility>

#include "psx/input/pad_buttons.h"

namespace psx::input {

namespace b = button;

// Each key entry gives one button up to two scancodes. L3 and R3 have no entry, so
// keyboardBindingOf returns null for them.
const std::array<KeyboardBinding, 14> kKeyboardBindings{{
    {b::up, 82, 26},       // Up arrow, W
    {b::right, 79, 7},     // Right arrow, D
    {b::down, 81, 22},     // Down arrow, S
    {b::left, 80, 4},      // Left arrow, A
    {b::start, 40, 0},     // Return
    {b::select, 229, 43},  // Right Shift, Tab
    {b::cross, 14, 0},     // K
    {b::circle, 15, 0},    // L
    {b::triangle, 12, 0},  // I
    {b::square, 13, 0},    // J
    {b::l1, 20, 0},        // Q
    {b::r1, 8, 0},         // E
    {b::l2, 30, 0},        // 1
    {b::r2, 32, 0},        // 3
}};

// Most entries name a gamepad button and set the axis to -1. L2 and R2 are the exceptions: they
// are read from an axis, with the button set to -1.
const std::array<GamepadBinding, 16> kGamepadBindings{{
    {b::up, 11, -1},
    {b::right, 14, -1},
    {b::down, 12, -1},
    {b::left, 13, -1},
    {b::start, 6, -1},
    {b::select, 4, -1},
    {b::cross, 0, -1},
    {b::circle, 1, -1},
    {b::square, 2, -1},
    {b::triangle, 3, -1},
    {b::l1, 9, -1},
    {b::r1, 10, -1},
    {b::l3, 7, -1},
    {b::r3, 8, -1},
    {b::l2, -1, 4},
    {b::r2, -1, 5},
}};

const GamepadBinding* gamepadBindingOf(std::uint16_t mask) {
    // Each mask appears once in this table, so the first match is the only one.
    const auto found = std::ranges::find(kGamepadBindings, mask, &GamepadBinding::mask);
    return found != kGamepadBindings.end() ? &*found : nullptr;
}

const KeyboardBinding* keyboardBindingOf(std::uint16_t mask) {
    const auto found = std::ranges::find(kKeyboardBindings, mask, &KeyboardBinding::mask);
    return found != kKeyboardBindings.end() ? &*found : nullptr;
}

std::uint16_t buttonNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint16_t> kNames[] = {
        {"select", b::select}, {"l3", b::l3},
        {"r3", b::r3},         {"start", b::start},
        {"up", b::up},         {"right", b::right},
        {"down", b::down},     {"left", b::left},
        {"l2", b::l2},         {"r2", b::r2},
        {"l1", b::l1},         {"r1", b::r1},
        {"t", b::triangle},    {"triangle", b::triangle},
        {"o", b::circle},      {"circle", b::circle},
        {"x", b::cross},       {"cross", b::cross},
        {"sq", b::square},     {"square", b::square},
    };
    for (const auto& [text, mask] : kNames) {
        // Names match exactly, so "X" or "Cross" finds nothing.
        if (text == name) {
            return mask;
        }
    }
    // 0 holds no button bit, so a caller can treat it as an unknown name.
    return 0;
}

}  // namespace psx::input
