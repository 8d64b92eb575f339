/*
 * Turns SDL events, keyboard state and opened gamepads into the active-low button masks of two
 * console ports. poll first drains the event queue through handle, which toggles full screen,
 * records key state, updates the glyph family, feeds the live overlay, latches hotkeys and answers
 * quit. It then rescans controllers and assigns each opened pad to a port: injected virtual pads
 * go to their own port, real ones go in slot order. Each port's masks are ANDed together. Injected
 * input reaches this code through the same SDL queue, and InputInjection::afterDrain is called
 * once the queue is empty.
 */
#include "psx/input/HostInput.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_stdinc.h>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/config/diagnostic_config.h"
#include "psx/input/bindings.h"
#include "psx/input/pad_buttons.h"
#include "ui/RmlOverlay.h"

namespace psx::input {

namespace {

constinit const keplin::Channel kPad{"pad"};

// Pause, single step and bug report, in Hotkey order: P, period, B.
constexpr std::array<int, 3> kHotkeyScancodes{SDL_SCANCODE_P, SDL_SCANCODE_PERIOD, SDL_SCANCODE_B};

// Active-low: starts from button::kReleased and clears the bit of each pressed binding. A trigger
// binding counts as pressed past kAxisThreshold, and the left stick also clears the d-pad bits. A
// value exactly at the threshold counts as neither pressed nor released-from-centre.
std::uint16_t gamepadMask(SDL_Gamepad* pad) {
    std::uint16_t mask = button::kReleased;
    for (const GamepadBinding& binding : kGamepadBindings) {
        const bool pressed = binding.button >= 0
                                 ? SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(binding.button))
                                 : SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(binding.axis)) > kAxisThreshold;
        if (pressed) {
            mask &= ~binding.mask;
        }
    }
    const int x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    const int y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
    if (y < -kAxisThreshold) {
        mask &= ~button::up;
    }
    if (x > kAxisThreshold) {
        mask &= ~button::right;
    }
    if (y > kAxisThreshold) {
        mask &= ~button::down;
    }
    if (x < -kAxisThreshold) {
        mask &= ~button::left;
    }
    return mask;
}

// The value of larger magnitude: two pads on one port share one stick.
std::int16_t stronger(std::int16_t kept, std::int16_t seen) {
    // Widened to int so that -32768 has magnitude 32768. On equal magnitudes the earlier value is
    // kept.
    return std::abs(int{seen}) > std::abs(int{kept}) ? seen : kept;
}

// Active-low: a direction is held when any of the four direction bits is cleared.
bool directionPressed(std::uint16_t mask) { return (mask & button::directions) != button::directions; }

}  // namespace

HostInput::HostInput() {
    // On failure gamepadsReady_ stays false and rescanControllers returns at once, so only the
    // keyboard drives the ports.
    if (SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        gamepadsReady_ = true;
    } else {
        keplin::error(kPad, "SDL_InitSubSystem(GAMEPAD) failed: {}; controllers disabled", SDL_GetError());
    }
}

HostInput::~HostInput() {
    for (int slot = 0; slot < kPadSlots; ++slot) {
        if (pads[slot] != nullptr) {
            closeSlot(slot);
        }
    }
    // The quit is paired only with a successful init above. InputInjection's virtual pads take
    // their own subsystem references.
    if (gamepadsReady_) {
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    }
}

// A second attach of the same overlay adds a second entry; detachOverlay removes every entry for
// it.
void HostInput::attachOverlay(RmlOverlay* overlay) { overlays.push_back({overlay, true}); }

void HostInput::detachOverlay(const RmlOverlay* overlay) {
    std::erase_if(overlays, [overlay](const AttachedOverlay& entry) { return entry.overlay == overlay; });
}

void HostInput::setOverlayLive(const RmlOverlay* overlay, bool live) {
    for (AttachedOverlay& entry : overlays) {
        if (entry.overlay == overlay) {
            entry.live = live;
        }
    }
}

RmlOverlay* HostInput::liveOverlay() const {
    // The first live entry in attach order wins, so with two live overlays only the earlier one
    // gets events.
    const auto found = std::ranges::find_if(overlays, &AttachedOverlay::live);
    return found != overlays.end() ? found->overlay : nullptr;
}

void HostInput::drainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle(event);
    }
    injection_.afterDrain();
}

bool HostInput::togglesFullscreen(const SDL_Event& event) const {
    if (event.type != SDL_EVENT_KEY_DOWN || event.key.repeat) {
        return false;
    }
    const SDL_Scancode key = event.key.scancode;
    // Alt counts whether it shows in the event's modifiers or as a held key in keyState or SDL's
    // keyboard state. Repeats are refused above, so holding F11 toggles once.
    const bool alt = (event.key.mod & SDL_KMOD_ALT) != 0 || keyDown(SDL_SCANCODE_LALT) || keyDown(SDL_SCANCODE_RALT);
    return key == SDL_SCANCODE_F11 || (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER));
}

void HostInput::handle(const SDL_Event& event) {
    // The window's own hotkey: the player's keystroke for the host, never for the game or the menu.
    if (togglesFullscreen(event)) {
        // Returning here keeps this keystroke out of keyState, the glyph family, the overlay and
        // the hotkeys.
        psx::config::setFullscreen(!psx::config::fullscreen());
        return;
    }
    switch (event.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            // Scancode 0 is SDL's unknown key. Codes at or past 512 are dropped so that keyState
            // is never indexed past its end.
            if (event.key.scancode >= 1 && event.key.scancode < kScancodes) {
                keyState[event.key.scancode] = event.key.down;
            }
            if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat) {
                glyphs_.noteKeyboard();
            }
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            glyphs_.noteGamepad(SDL_GetGamepadTypeForID(event.gbutton.which));
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // Stick noise below the threshold does not switch the prompts to the gamepad's glyphs.
            if (std::abs(int{event.gaxis.value}) > kAxisThreshold) {
                glyphs_.noteGamepad(SDL_GetGamepadTypeForID(event.gaxis.which));
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            // The open and close happen in the next rescanControllers, which poll runs after
            // draining.
            rescanRequested = true;
            break;
        default:
            break;
    }
    RmlOverlay* overlay = liveOverlay();
    // Read before the overlay sees this event, so the event is judged by the text state it arrived
    // in.
    const bool typing = overlay != nullptr && overlay->typingText();
    // While the bug-report key is held, its repeats and the text they make are kept from the
    // overlay; everything else still reaches it.
    if (overlay != nullptr && !swallowsOpeningKey(event)) {
        overlay->event(&event);
    }
    // After the routing, so the report key's own press is not taken for
    // the first key the player types into the form it opens.
    if (!typing) {
        latchHotkey(event);
    }
    if (event.type == SDL_EVENT_QUIT) {
        // With no flag set, a quit event ends the process at once with status 0. With a flag set,
        // its owner sees the quit through quitRequested.
        if (quitFlag == nullptr) {
            std::exit(0);
        }
        *quitFlag = true;
    }
}

HostInput::Poll HostInput::poll(bool windowShown, unsigned ports) {
    drainEvents();
    const RmlOverlay* overlay = liveOverlay();
    const bool holds = overlay != nullptr && overlay->holdsInput();

    // While the live overlay holds input, keyboard and pad buttons read as all released, but the
    // right sticks still pass through. The keyboard always drives port 1 (index 0).
    const std::uint16_t keyboard = holds ? button::kReleased : keyboardMask();
    std::array<std::uint16_t, 2> masks{keyboard, button::kReleased};
    std::array<std::int16_t, 2> stickX{}, stickY{};
    // The rescan runs before SDL_UpdateGamepads, so a pad opened now is read in this same poll.
    rescanControllers(windowShown);
    SDL_UpdateGamepads();

    bool port2Present = false;
    unsigned nextRealPort = 0;
    // ports is clamped to 1..2. With 1, lastPort is 0 and every pad lands on port 1. With 2, real
    // pads in slots 0 and 2 go to ports 1 and 2, and a third real pad also lands on port 2 through
    // std::min. Virtual pads take their injected port, clamped, and do not use up a real-port
    // number.
    const unsigned lastPort = std::clamp(ports, 1u, 2u) - 1;
    for (int slot = 0; slot < kPadSlots; ++slot) {
        SDL_Gamepad* pad = pads[slot];
        if (pad == nullptr) {
            continue;
        }
        unsigned port = 0;
        if (lastPort > 0) {
            const std::optional<unsigned> virtualPort = injection_.virtualPadPort(padIds[slot]);
            port = virtualPort ? std::min(*virtualPort, lastPort) : std::min(nextRealPort++, lastPort);
        }
        if (!holds) {
            // ANDing active-low masks means a button held on any device of that port reads as
            // pressed.
            masks[port] &= gamepadMask(pad);
        }
        stickX[port] = stronger(stickX[port], SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX));
        stickY[port] = stronger(stickY[port], SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY));
        // Only an opened pad mapped to the second port sets this; the keyboard never does.
        port2Present = port2Present || port == 1;
    }

    // Logs once per HostInput, and only when port-1 directions are held by a pad while the
    // keyboard holds none.
    if (!directionsNoted && !directionPressed(keyboard) && directionPressed(masks[0])) {
        keplin::info(kPad,
                     "a game controller is driving DIRECTIONS (host pad mask=0x{:04x}). If WASD seems dead, an analog "
                     "stick / phantom pad is the input. Set ORVANTA_PAD_NOPAD=1 to use the keyboard only.",
                     masks[0]);
        directionsNoted = true;
    }
    return {masks[0], masks[1], stickX[0], stickY[0], stickX[1], stickY[1], port2Present};
}

// A hotkey acts on its key-down event, not on the key's state at the next
// poll: a tap shorter than a frame is still seen, and two taps between polls
// are two presses. A repeat is the same press held.
void HostInput::latchHotkey(const SDL_Event& event) {
    if (event.type != SDL_EVENT_KEY_DOWN || event.key.repeat) {
        return;
    }
    const auto hotkey = std::ranges::find(kHotkeyScancodes, static_cast<int>(event.key.scancode));
    if (hotkey == kHotkeyScancodes.end()) {
        return;
    }
    // kHotkeyScancodes is in Hotkey order, so the index doubles as the Hotkey value.
    const auto index = static_cast<std::size_t>(hotkey - kHotkeyScancodes.begin());
    ++hotkeyPresses[index];
    // Arms heldOpeningKey_ after this press has already gone to the overlay, because handle calls
    // swallowsOpeningKey before latchHotkey.
    if (index == static_cast<std::size_t>(Hotkey::bugReport)) {
        heldOpeningKey_ = *hotkey;
    }
}

// Trace after a bug-report press sets heldOpeningKey_. A repeat of that key is swallowed, and text
// input is swallowed. Another key's down clears the state and passes through. The key's own
// release clears the state and is swallowed. Mouse and other events pass through.
bool HostInput::swallowsOpeningKey(const SDL_Event& event) {
    if (heldOpeningKey_ == 0) {
        return false;
    }
    const bool isKey = event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP;
    const bool openingKey = isKey && event.key.scancode == heldOpeningKey_;
    if (event.type == SDL_EVENT_KEY_UP && openingKey) {
        heldOpeningKey_ = 0;
        return true;
    }
    if (event.type == SDL_EVENT_KEY_DOWN && !(openingKey && event.key.repeat)) {
        // Another key: from here on the player types.
        heldOpeningKey_ = 0;
        return false;
    }
    return event.type == SDL_EVENT_TEXT_INPUT || openingKey;
}

// Each call takes one latched press, so two taps between polls need two calls to drain.
bool HostInput::takeHotkey(Hotkey key) {
    std::uint32_t& presses = hotkeyPresses[static_cast<unsigned>(key)];
    if (presses == 0) {
        return false;
    }
    --presses;
    return true;
}

std::uint16_t HostInput::keyboardMask() const {
    std::uint16_t mask = button::kReleased;
    for (const KeyboardBinding& binding : kKeyboardBindings) {
        // A secondScancode of 0 means no second key; either bound key being held clears the bit.
        if (keyDown(binding.scancode) || (binding.secondScancode != 0 && keyDown(binding.secondScancode))) {
            mask &= ~binding.mask;
        }
    }
    return mask;
}

void HostInput::noteHostKey(int scancode, bool down) {
    if (scancode >= 1 && scancode < kScancodes) {
        // Shares keyState with real key events, so a later event for the same key overwrites this
        // value.
        keyState[scancode] = down;
    }
}

// True if keyState saw the key go down or SDL's live keyboard state reports it held. Out-of-range
// codes and scancodes past SDL's array size give false.
bool HostInput::keyDown(int scancode) const {
    if (scancode < 1 || scancode >= kScancodes) {
        return false;
    }
    if (keyState[scancode]) {
        return true;
    }
    int count = 0;
    const bool* state = SDL_GetKeyboardState(&count);
    return state != nullptr && scancode < count && state[scancode];
}

std::string HostInput::padButton(std::uint16_t button, InjectedPress press, int frames, unsigned port) {
    // has_single_bit refuses 0 and masks with several bits, so 0x0003 gets the "not one PSX
    // button" reply.
    const GamepadBinding* binding = std::has_single_bit(button) ? gamepadBindingOf(button) : nullptr;
    if (binding == nullptr) {
        return fmt::format("pad: 0x{:04X} is not one PSX button", button);
    }
    // A non-negative button is an SDL button; otherwise the binding is a trigger axis, pressed
    // fully or released. Both count taps in pad frames.
    if (binding->button >= 0) {
        return injection_.gamepadButton(binding->button, press, frames, TapClock::padFrame, port);
    }
    return injection_.gamepadTrigger(binding->axis, press, frames, TapClock::padFrame, port);
}

std::string HostInput::padButtons(std::uint16_t mask, InjectedPress press, int frames, unsigned port) {
    std::string reply;
    // Walks the bits from low to high, sending one press per bit and joining the replies with ";
    // ".
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto button = static_cast<std::uint16_t>(1u << bit);
        if ((mask & button) != 0) {
            reply += (reply.empty() ? "" : "; ") + padButton(button, press, frames, port);
        }
    }
    return reply.empty() ? "pad: no button named" : reply;
}

bool HostInput::noPadRequested() {
    // -1 means not read yet, so the config is consulted only on the first call.
    if (noPadSetting < 0) {
        noPadSetting = psx::config::no_host_pads() ? 1 : 0;
    }
    return noPadSetting != 0;
}

bool HostInput::isVirtualPad(SDL_JoystickID id) const { return injection_.virtualPadPort(id).has_value(); }

void HostInput::rescanControllers(bool windowShown) {
    if (!gamepadsReady_) {
        return;
    }
    // Real pads need a shown window and no no-pad setting; injected virtual pads are allowed
    // either way.
    const bool allowed = windowShown && !noPadRequested();
    // rescanRequested starts true, so the first call always scans. Later calls scan only after an
    // add or remove event or a change in allowed.
    if (!rescanRequested && allowed == realPadsAllowed) {
        return;
    }
    rescanRequested = false;
    realPadsAllowed = allowed;
    for (int slot = 0; slot < kPadSlots; ++slot) {
        // Closes pads that have disconnected and, while real pads are not allowed, every pad that
        // is not a virtual one.
        if (pads[slot] != nullptr && (!SDL_GamepadConnected(pads[slot]) || (!allowed && !isVirtualPad(padIds[slot])))) {
            closeSlot(slot);
        }
    }
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = ids[i];
        // Empty slots hold id 0, which no device uses, so only open pads match here.
        if (std::ranges::find(padIds, id) == padIds.end() && (allowed || isVirtualPad(id))) {
            openGamepad(id);
        }
    }
    SDL_free(ids);
}

void HostInput::openGamepad(SDL_JoystickID id) {
    // With all four slots full, a further pad stays unopened until a slot frees and a later rescan
    // runs.
    const auto empty = std::ranges::find(pads, nullptr);
    if (empty == pads.end()) {
        return;
    }
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    if (pad == nullptr) {
        return;
    }
    const auto slot = static_cast<std::size_t>(empty - pads.begin());
    pads[slot] = pad;
    padIds[slot] = id;
    const char* name = SDL_GetGamepadName(pad);
    keplin::info(kPad, "controller {} opened in slot {}: {}", id, slot, name != nullptr ? name : "");
    // Lets a virtual pad replay the state buffered before it was opened. Opening any pad also
    // switches the prompts to its type.
    injection_.afterGamepadOpened(id);
    glyphs_.noteGamepad(SDL_GetGamepadType(pad));
}

void HostInput::closeSlot(int slot) {
    SDL_CloseGamepad(pads[slot]);
    pads[slot] = nullptr;
    // Resetting the id to 0 is what makes rescanControllers see the slot as empty.
    padIds[slot] = 0;
}

}  // namespace psx::input
