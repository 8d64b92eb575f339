/*
 * Tracks which device the player used last and maps console pad button bits to prompt-font code
 * points and face colours. noteKeyboard and noteGamepad sort the device into a PadFamily and pass
 * it to setFamily, which bumps the generation only on a real change, so renderers redraw prompts
 * once per switch. glyph then routes by family. Keyboard bits go through keyboardBindingOf to a
 * glyph for the bound scancode. Gamepad bits go through gamepadBindingOf, then the SDL type's
 * shoulder and menu row, a fixed d-pad or stick glyph, or the label SDL reports for the bound
 * button.
 */
#include "psx/input/GlyphSet.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include "keplin/log.h"
#include "psx/input/bindings.h"
#include "psx/input/pad_buttons.h"

namespace psx::input {

namespace {

// Shoulder, trigger, Start and Back glyphs of one kind of pad.
struct MenuGlyphs {
    char32_t l1, r1, l2, r2, start, back;
};

// The PlayStation types share shoulder and trigger glyphs but each has its own Start and Back
// pair. The four Switch types share one row. Every other type, including sdlType_'s initial 0,
// takes the default row.
MenuGlyphs menuGlyphsFor(int sdlType) {
    switch (sdlType) {
        case SDL_GAMEPAD_TYPE_PS3:
            return {0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x21F8, 0x21F7};
        case SDL_GAMEPAD_TYPE_PS4:
            return {0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x21E8, 0x21E6};
        case SDL_GAMEPAD_TYPE_PS5:
            return {0x21B0, 0x21B1, 0x21B2, 0x21B3, 0x2208, 0x2206};
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            return {0x219C, 0x219D, 0x219A, 0x219B, 0x21FE, 0x21FD};
        default:
            return {0x2198, 0x2199, 0x2196, 0x2197, 0x21FB, 0x21FA};
    }
}

// Goes by the label printed on the button rather than its position, so one physical button can
// read A on one pad type and Cross on another. Labels outside these eight give none.
std::optional<char32_t> faceGlyph(SDL_GamepadButtonLabel label) {
    switch (label) {
        case SDL_GAMEPAD_BUTTON_LABEL_A:
            return 0x21D3;
        case SDL_GAMEPAD_BUTTON_LABEL_B:
            return 0x21D2;
        case SDL_GAMEPAD_BUTTON_LABEL_X:
            return 0x21D0;
        case SDL_GAMEPAD_BUTTON_LABEL_Y:
            return 0x21D1;
        case SDL_GAMEPAD_BUTTON_LABEL_CROSS:
            return 0x21E3;
        case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE:
            return 0x21E2;
        case SDL_GAMEPAD_BUTTON_LABEL_SQUARE:
            return 0x21E0;
        case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE:
            return 0x21E1;
        default:
            return std::nullopt;
    }
}

// Packs as 0x01BBGGRR: packColour(0x5C, 0xB8, 0x3C) is 0x013CB85C. The 1 in the top byte keeps
// even black non-zero, so 0 can mean "no colour".
std::uint32_t packColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | green << 8 | blue << 16 | 1u << 24;
}

}  // namespace

std::string_view padFamilyName(PadFamily family) {
    switch (family) {
        case PadFamily::keyboard:
            return "keyboard";
        case PadFamily::xbox:
            return "xbox";
        case PadFamily::playstation:
            return "playstation";
        case PadFamily::nintendo:
            return "nintendo";
    }
    // Reached only for a value outside the four enumerators, such as one made by a cast.
    return "keyboard";
}

void GlyphSet::setFamily(PadFamily family, int sdlType) {
    // An unchanged family and type leaves the generation and log alone, so a note on every button
    // press costs nothing.
    if (family == family_ && sdlType == sdlType_) {
        return;
    }
    family_ = family;
    sdlType_ = sdlType;
    ++generation_;
    keplin::info("input", "button prompts show the {} glyphs", padFamilyName(family));
}

// Passes the current sdlType_ through unchanged, so only the family changes and the last pad's
// type is kept.
void GlyphSet::noteKeyboard() { setFamily(PadFamily::keyboard, sdlType_); }

void GlyphSet::noteGamepad(int sdlType) {
    PadFamily family = PadFamily::xbox;
    // Relies on SDL's enum placing PS3 through PS5, and the Switch types, in contiguous runs. Any
    // other type, including unknown, is treated as the xbox family.
    if (sdlType >= SDL_GAMEPAD_TYPE_PS3 && sdlType <= SDL_GAMEPAD_TYPE_PS5) {
        family = PadFamily::playstation;
    } else if (sdlType >= SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO &&
               sdlType <= SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR) {
        family = PadFamily::nintendo;
    }
    setFamily(family, sdlType);
}

std::optional<char32_t> GlyphSet::glyph(std::uint16_t mask) const {
    return family_ == PadFamily::keyboard ? keyboardGlyph(mask) : gamepadGlyph(mask);
}

std::optional<char32_t> GlyphSet::keyboardGlyph(std::uint16_t mask) const {
    const KeyboardBinding* binding = keyboardBindingOf(mask);
    if (binding == nullptr) {
        return std::nullopt;
    }
    const int key = binding->scancode;
    // Letters map onto consecutive code points: C is SDL_SCANCODE_A + 2, giving 0xFF23.
    // SDL_SCANCODE_0 comes after 9, so the 0 key falls through to none.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        return static_cast<char32_t>(0xFF21 + (key - SDL_SCANCODE_A));
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) {
        return static_cast<char32_t>(0xFF11 + (key - SDL_SCANCODE_1));
    }
    switch (key) {
        case SDL_SCANCODE_RETURN:
            return 0x242E;
        case SDL_SCANCODE_RIGHT:
            return 0x23F5;
        case SDL_SCANCODE_LEFT:
            return 0x23F4;
        case SDL_SCANCODE_DOWN:
            return 0x23F7;
        case SDL_SCANCODE_UP:
            return 0x23F6;
        case SDL_SCANCODE_RSHIFT:
            return 0x2450;
        default:
            return std::nullopt;
    }
}

std::optional<char32_t> GlyphSet::gamepadGlyph(std::uint16_t mask) const {
    const GamepadBinding* binding = gamepadBindingOf(mask);
    if (binding == nullptr) {
        return std::nullopt;
    }
    // Shoulders, triggers, Start and Select are picked by console bit, before the binding is
    // looked at. They take the pad type's own glyph whether they are bound to an SDL button or a
    // trigger axis, but they still need a binding to exist.
    const MenuGlyphs menu = menuGlyphsFor(sdlType_);
    switch (mask) {
        case button::l1:
            return menu.l1;
        case button::r1:
            return menu.r1;
        case button::l2:
            return menu.l2;
        case button::r2:
            return menu.r2;
        case button::start:
            return menu.start;
        case button::select:
            return menu.back;
        default:
            break;
    }
    // D-pad and stick clicks use one glyph for every pad family. Face buttons fall through to
    // their type-specific label.
    switch (binding->button) {
        case SDL_GAMEPAD_BUTTON_DPAD_UP:
            return 0x219F;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
            return 0x21A1;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
            return 0x219E;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
            return 0x21A0;
        case SDL_GAMEPAD_BUTTON_LEFT_STICK:
            return 0x21BA;
        case SDL_GAMEPAD_BUTTON_RIGHT_STICK:
            return 0x21BB;
        default:
            return faceGlyph(SDL_GetGamepadButtonLabelForType(static_cast<SDL_GamepadType>(sdlType_),
                                                              static_cast<SDL_GamepadButton>(binding->button)));
    }
}

std::uint32_t GlyphSet::faceColour(std::uint16_t mask) const {
    const GamepadBinding* binding = gamepadBindingOf(mask);
    // Only the xbox family gets colours. Unbound bits and trigger bindings (negative button) give
    // 0.
    if (family_ != PadFamily::xbox || binding == nullptr || binding->button < 0) {
        return 0;
    }
    switch (SDL_GetGamepadButtonLabelForType(static_cast<SDL_GamepadType>(sdlType_),
                                             static_cast<SDL_GamepadButton>(binding->button))) {
        case SDL_GAMEPAD_BUTTON_LABEL_A:
            return packColour(0x5C, 0xB8, 0x3C);
        case SDL_GAMEPAD_BUTTON_LABEL_B:
            return packColour(0xE0, 0x3C, 0x32);
        case SDL_GAMEPAD_BUTTON_LABEL_X:
            return packColour(0x2E, 0x6E, 0xE0);
        case SDL_GAMEPAD_BUTTON_LABEL_Y:
            return packColour(0xF0, 0xC0, 0x1E);
        default:
            return 0;
    }
}

}  // namespace psx::input
