/*
 * Feeds synthetic keyboard, text, mouse, touch and gamepad input into SDL as if a player produced
 * it, and each command returns a one-line reply. Keyboard, mouse and touch become events pushed
 * onto SDL's queue. Gamepad input goes through virtual joysticks, one per injected port, attached
 * on first use and recreated when the make changes. A tap presses at once and queues its release
 * in pending_. releaseExpired counts that release down on its own clock, input turn or pad frame,
 * then undoes the press with the same push helpers. Mouse position, held mouse buttons, finger
 * state and buffered pad state persist between commands.
 */
#include "psx/input/InputInjection.h"

#include <algorithm>
#include <limits>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_video.h>
#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/config/number_text.h"

namespace psx::input {

namespace {

constinit const keplin::Channel kInput{"input"};

constexpr int kFirstScancode = 1;
constexpr int kLastScancode = 511;
constexpr int kFirstNamedScancode = 4;  // below are the error codes

// The SDL modifier bit of each modifier key, left control to right GUI in scancode order.
constexpr SDL_Scancode kFirstModifierKey = SDL_SCANCODE_LCTRL;
constexpr SDL_Scancode kLastModifierKey = SDL_SCANCODE_RGUI;
// Indexed by scancode minus SDL_SCANCODE_LCTRL, relying on SDL's eight modifier scancodes running
// LCTRL to RGUI in this same order. For example, RSHIFT is LCTRL + 5, which picks SDL_KMOD_RSHIFT.
constexpr std::array<SDL_Keymod, 8> kModifierBits{SDL_KMOD_LCTRL, SDL_KMOD_LSHIFT, SDL_KMOD_LALT, SDL_KMOD_LGUI,
                                                  SDL_KMOD_RCTRL, SDL_KMOD_RSHIFT, SDL_KMOD_RALT, SDL_KMOD_RGUI};

struct NamedMouseButton {
    std::string_view name;
    int button;
};
constexpr std::array<NamedMouseButton, 5> kMouseButtons{{
    {"left", SDL_BUTTON_LEFT},
    {"middle", SDL_BUTTON_MIDDLE},
    {"right", SDL_BUTTON_RIGHT},
    {"x1", SDL_BUTTON_X1},
    {"x2", SDL_BUTTON_X2},
}};

struct GamepadMake {
    std::string_view name;
    std::uint16_t vendor;
    std::uint16_t product;
};
constexpr std::array<GamepadMake, 4> kMakes{{
    {"xbox", 0x045E, 0x02EA},
    {"playstation", 0x054C, 0x09CC},
    {"nintendo", 0x057E, 0x2009},
    {"generic", 0x0000, 0x0000},
}};

// One joystick name per injected port, so the two virtual pads can be told apart.
constexpr std::array<const char*, InputInjection::kPorts> kPadNames{"orvanta injected gamepad",
                                                                    "orvanta injected gamepad 2"};
// Enables every button and axis the virtual pad declares: with n buttons the mask has the low n
// bits set.
constexpr std::uint32_t kAllButtons = (1u << InputInjection::kButtons) - 1;
constexpr std::uint32_t kAllAxes = (1u << InputInjection::kAxes) - 1;
// A pressed trigger sits at full positive scale and a released one at 0.
constexpr std::int16_t kTriggerPressed = 0x7FFF;
// Every injected finger belongs to this one touch device. Finger ids are finger + 1, so finger 0
// reports id 1.
constexpr SDL_TouchID kTouchDevice = 1;

// A refused event is only logged. Callers still give their normal reply, and any state they
// updated beforehand stays updated.
void push(SDL_Event& event) {
    if (!SDL_PushEvent(&event)) {
        keplin::warn(kInput, "injected event 0x{:x} refused: {}", event.type, SDL_GetError());
    }
}

// The reply shows count as given, but schedule raises anything below 2 to 1, so "tap for 0" still
// releases after one tick.
std::string actionText(InjectedPress press, int count, TapClock clock) {
    switch (press) {
        case InjectedPress::down:
            return "down";
        case InjectedPress::up:
            return "up";
        case InjectedPress::tap:
            break;
    }
    return fmt::format("tap for {} {}", count, clock == TapClock::inputTurn ? "input turn(s)" : "pad frame(s)");
}

// Lists every scancode from 4 to 511 that SDL names, for the reply to an unknown key.
std::string scancodeNames() {
    std::string names;
    for (int scancode = kFirstNamedScancode; scancode <= kLastScancode; ++scancode) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
        if (name != nullptr && name[0] != '\0') {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
    }
    return names;
}

// A button SDL has no string for is shown by its number.
std::string buttonName(int button) {
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    return name != nullptr ? name : std::to_string(button);
}

std::string axisName(int axis) {
    const char* name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis));
    return name != nullptr ? name : std::to_string(axis);
}

// Joins name(0) through name(count - 1) with ", ".
template <class Name>
std::string namesOf(int count, Name name) {
    std::string names;
    for (int i = 0; i < count; ++i) {
        names += (i == 0 ? "" : ", ") + name(i);
    }
    return names;
}

// Port index 1 is shown as "port 2"; port 0 adds nothing to the reply.
std::string portText(unsigned port) { return port == 1 ? "port 2 " : ""; }

}  // namespace

// Each attached pad is closed, detached and gives back its gamepad subsystem reference.
InputInjection::~InputInjection() {
    for (VirtualPad& pad : pads_) {
        detachVirtualPad(pad);
    }
}

// ---- keyboard and text -------------------------------------------------------

std::string InputInjection::key(WindowId window, std::string_view name, InjectedPress press, int count) {
    // A decimal name is taken as a scancode, and one above 511 becomes -1 so it is refused. An
    // unknown name gives SDL's 0, which is also refused. For example, "40" presses scancode 40 and
    // "99999" is refused.
    int scancode = 0;
    if (const std::optional<std::uint32_t> number = psx::config::parseUnsigned(name, 10)) {
        scancode = *number <= static_cast<std::uint32_t>(kLastScancode) ? static_cast<int>(*number) : -1;
    } else {
        scancode = SDL_GetScancodeFromName(std::string(name).c_str());
    }
    if (scancode < kFirstScancode || scancode > kLastScancode) {
        return fmt::format("key: \"{}\" is not a key; names: {}", keplin::text::printable(name), scancodeNames());
    }
    // down and tap both press; only up releases. A tap's release waits for the input-turn clock.
    pushKey(window, scancode, press != InjectedPress::up);
    if (press == InjectedPress::tap) {
        schedule(Device::deviceKey, scancode, window, count, TapClock::inputTurn, 0);
    }
    return fmt::format("key {} {}", SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)),
                       actionText(press, count, TapClock::inputTurn));
}

void InputInjection::pushKey(WindowId window, int scancode, bool down) {
    // A modifier key also updates SDL's global modifier state, so later injected keys and SDL's
    // key lookup carry it until its release.
    SDL_Keymod modifiers = SDL_GetModState();
    if (scancode >= kFirstModifierKey && scancode <= kLastModifierKey) {
        const SDL_Keymod bit = kModifierBits[static_cast<std::size_t>(scancode - kFirstModifierKey)];
        modifiers = down ? static_cast<SDL_Keymod>(modifiers | bit) : static_cast<SDL_Keymod>(modifiers & ~bit);
        SDL_SetModState(modifiers);
    }
    const auto code = static_cast<SDL_Scancode>(scancode);
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = window;
    event.key.scancode = code;
    event.key.key = SDL_GetKeyFromScancode(code, modifiers, true);
    event.key.mod = modifiers;
    event.key.down = down;
    push(event);
}

std::string InputInjection::text(WindowId window, std::string_view text) {
    if (text.empty()) {
        return "text: nothing to type";
    }
    // The event carries only a pointer to the text, so the text is stored in texts_ to outlive
    // this call.
    const std::string& kept = texts_.emplace_back(text);
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.windowID = window;
    event.text.text = kept.c_str();
    push(event);
    return fmt::format("text \"{}\"", keplin::text::printable(text));
}

// ---- mouse -------------------------------------------------------------------

std::string InputInjection::mouseMove(WindowId window, WindowXY position) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = window;
    // The held-button mask rides on each motion event, so a move while a button is down reads as a
    // drag.
    event.motion.state = mouseButtons_;
    event.motion.x = position.x;
    event.motion.y = position.y;
    // Relative motion is measured from the last injected position: moving from 10,20 to 15,18
    // gives xrel 5 and yrel -2.
    event.motion.xrel = position.x - mouse_.x;
    event.motion.yrel = position.y - mouse_.y;
    mouse_ = position;
    push(event);
    return fmt::format("mouse at {},{}", position.x, position.y);
}

std::string InputInjection::mouseButton(WindowId window, std::string_view name, InjectedPress press, int count) {
    // Names match exactly and case-sensitively against the table.
    const auto named = std::ranges::find(kMouseButtons, name, &NamedMouseButton::name);
    if (named == kMouseButtons.end()) {
        return fmt::format("mouse: \"{}\" is not a button; buttons: left, middle, right, x1, x2",
                           keplin::text::printable(name));
    }
    pushMouseButton(window, named->button, press != InjectedPress::up);
    if (press == InjectedPress::tap) {
        schedule(Device::deviceMouseButton, named->button, window, count, TapClock::inputTurn, 0);
    }
    return fmt::format("mouse {} {} at {},{}", name, actionText(press, count, TapClock::inputTurn), mouse_.x, mouse_.y);
}

void InputInjection::pushMouseButton(WindowId window, int button, bool down) {
    // Records the button in mouseButtons_ so later motion events report it as held.
    const std::uint32_t bit = SDL_BUTTON_MASK(button);
    mouseButtons_ = down ? mouseButtons_ | bit : mouseButtons_ & ~bit;
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = window;
    event.button.button = static_cast<std::uint8_t>(button);
    event.button.down = down;
    event.button.clicks = 1;
    event.button.x = mouse_.x;
    event.button.y = mouse_.y;
    push(event);
}

std::string InputInjection::mouseWheel(WindowId window, WindowXY amounts) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.windowID = window;
    event.wheel.x = amounts.x;
    event.wheel.y = amounts.y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouse_x = mouse_.x;
    event.wheel.mouse_y = mouse_.y;
    push(event);
    return fmt::format("mouse wheel {},{} at {},{}", amounts.x, amounts.y, mouse_.x, mouse_.y);
}

// ---- virtual gamepads ----------------------------------------------------------

std::string InputInjection::gamepadButton(std::string_view name, InjectedPress press, int count) {
    // The by-name form always drives port 1 and counts taps in input turns.
    const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(std::string(name).c_str());
    if (button == SDL_GAMEPAD_BUTTON_INVALID) {
        return fmt::format("gamepad: \"{}\" is not a button; buttons: {}; or `gamepad axis <name> <value>`",
                           keplin::text::printable(name), namesOf(kButtons, buttonName));
    }
    return gamepadButton(button, press, count, TapClock::inputTurn, 0);
}

std::string InputInjection::gamepadButton(int button, InjectedPress press, int count, TapClock clock, unsigned port) {
    // Fails for a button outside 0..kButtons-1 or when no virtual pad can be made; SDL_GetError
    // then holds the reason.
    if (!setGamepadButton(button, press != InjectedPress::up, port)) {
        return fmt::format("gamepad: no virtual pad: {}", SDL_GetError());
    }
    if (press == InjectedPress::tap) {
        schedule(Device::deviceGamepadButton, button, 0, count, clock, port);
    }
    return fmt::format("gamepad {}{} {}", portText(port), buttonName(button), actionText(press, count, clock));
}

std::string InputInjection::gamepadTrigger(int axis, InjectedPress press, int count, TapClock clock, unsigned port) {
    if (!setGamepadTrigger(axis, press != InjectedPress::up, port)) {
        return fmt::format("gamepad: no virtual pad: {}", SDL_GetError());
    }
    if (press == InjectedPress::tap) {
        schedule(Device::deviceGamepadTrigger, axis, 0, count, clock, port);
    }
    return fmt::format("gamepad {}{} {}", portText(port), axisName(axis), actionText(press, count, clock));
}

std::string InputInjection::gamepadAxis(std::string_view name, int value) {
    const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(std::string(name).c_str());
    if (axis == SDL_GAMEPAD_AXIS_INVALID) {
        return fmt::format("gamepad axis: \"{}\" is not an axis; axes: {}", keplin::text::printable(name),
                           namesOf(kAxes, axisName));
    }
    constexpr int kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr int kHighest = std::numeric_limits<std::int16_t>::max();
    // Checked before narrowing to int16, so 40000 is refused rather than wrapped to a negative
    // value.
    if (value < kLowest || value > kHighest) {
        return fmt::format("gamepad axis: {} is outside {}..{}", value, kLowest, kHighest);
    }
    // The axis command always drives port 1.
    if (!setGamepadAxis(0, axis, static_cast<std::int16_t>(value))) {
        return fmt::format("gamepad: no virtual pad: {}", SDL_GetError());
    }
    return fmt::format("gamepad axis {} = {}", axisName(axis), value);
}

std::string InputInjection::gamepadMake(std::string_view make) {
    const auto chosen = std::ranges::find(kMakes, make, &GamepadMake::name);
    if (chosen == kMakes.end()) {
        return fmt::format("gamepad make: \"{}\" is not one of xbox, playstation, nintendo, generic",
                           keplin::text::printable(make));
    }
    // New ids apply to pads attached later. Pads already attached are detached and attached again
    // with the new make, which clears their buffered state. Ports with no pad stay without one.
    vendor_ = chosen->vendor;
    product_ = chosen->product;
    for (unsigned port = 0; port < kPorts; ++port) {
        if (pads_[port].joystick == nullptr) {
            continue;
        }
        detachVirtualPad(pads_[port]);
        if (!ensureVirtualPad(port)) {
            return fmt::format("gamepad make: no virtual pad: {}", SDL_GetError());
        }
    }
    return fmt::format("gamepad make {} ({:04x}:{:04x})", make, vendor_, product_);
}

bool InputInjection::ensureVirtualPad(unsigned port) {
    if (port >= kPorts) {
        SDL_SetError("there is no injected port %u", port + 1);
        return false;
    }
    VirtualPad& pad = pads_[port];
    if (pad.joystick != nullptr) {
        return true;
    }
    // Each attached pad holds one gamepad subsystem reference, given back in detachVirtualPad or
    // on the failure path below.
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        return false;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor_;
    desc.product_id = product_;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.button_mask = kAllButtons;
    desc.axis_mask = kAllAxes;
    desc.name = kPadNames[port];
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    // An id of 0 means the attach failed.
    SDL_Joystick* joystick = id != 0 ? SDL_OpenJoystick(id) : nullptr;
    // Undoes the attach and the init, so a failure leaves SDL's subsystem count as it was.
    if (joystick == nullptr) {
        if (id != 0) {
            SDL_DetachVirtualJoystick(id);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        return false;
    }
    pad.joystick = joystick;
    pad.id = id;
    keplin::info(kInput, "virtual gamepad {} attached for injected port {} input", id, port + 1);
    return true;
}

void InputInjection::detachVirtualPad(VirtualPad& pad) {
    if (pad.joystick == nullptr) {
        return;
    }
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    // Resetting clears the buffered buttons and axes, and opened, along with the joystick and id.
    pad = VirtualPad{};
}

bool InputInjection::setGamepadButton(int button, bool down, unsigned port) {
    if (button < 0 || button >= kButtons) {
        SDL_SetError("gamepad button %d is outside 0..%d", button, kButtons - 1);
        return false;
    }
    if (!ensureVirtualPad(port)) {
        return false;
    }
    VirtualPad& pad = pads_[port];
    // The state is buffered first. Until HostInput opens the pad, opened is false, so nothing is
    // sent and the call succeeds; afterGamepadOpened replays the buffer.
    pad.buttons[static_cast<std::size_t>(button)] = down ? 1 : 0;
    return !pad.opened || SDL_SetJoystickVirtualButton(pad.joystick, button, down);
}

bool InputInjection::setGamepadTrigger(int axis, bool down, unsigned port) {
    // A trigger is driven as an axis, fully pressed or at 0.
    return setGamepadAxis(port, axis, down ? kTriggerPressed : std::int16_t{0});
}

bool InputInjection::setGamepadAxis(unsigned port, int axis, std::int16_t value) {
    if (axis < 0 || axis >= kAxes) {
        SDL_SetError("gamepad axis %d is outside 0..%d", axis, kAxes - 1);
        return false;
    }
    if (!ensureVirtualPad(port)) {
        return false;
    }
    VirtualPad& pad = pads_[port];
    pad.axes[static_cast<std::size_t>(axis)] = value;
    return !pad.opened || SDL_SetJoystickVirtualAxis(pad.joystick, axis, value);
}

// Returns false for a real pad. For a virtual one it marks the pad opened, then replays every
// buffered axis and each pressed button.
bool InputInjection::afterGamepadOpened(SDL_JoystickID id) {
    const std::optional<unsigned> port = virtualPadPort(id);
    if (!port) {
        return false;
    }
    VirtualPad& pad = pads_[*port];
    pad.opened = true;
    for (int axis = 0; axis < kAxes; ++axis) {
        SDL_SetJoystickVirtualAxis(pad.joystick, axis, pad.axes[static_cast<std::size_t>(axis)]);
    }
    for (int button = 0; button < kButtons; ++button) {
        if (pad.buttons[static_cast<std::size_t>(button)] != 0) {
            SDL_SetJoystickVirtualButton(pad.joystick, button, true);
        }
    }
    return true;
}

std::optional<unsigned> InputInjection::virtualPadPort(SDL_JoystickID id) const {
    for (unsigned port = 0; port < kPorts; ++port) {
        // A detached pad's joystick is null, so its cleared id of 0 never matches.
        if (pads_[port].joystick != nullptr && pads_[port].id == id) {
            return port;
        }
    }
    return std::nullopt;
}

// ---- touch -------------------------------------------------------------------

std::string InputInjection::touch(WindowId window, int finger, InjectedPress press, WindowXY position, int count) {
    // A negative finger is refused like one past the last: both would index past the finger table.
    if (finger < 0 || finger >= kFingers) {
        return fmt::format("touch: finger {} is outside 0..{}", finger, kFingers - 1);
    }
    const bool down = press != InjectedPress::up;
    // Refuses a down on a finger already down and an up on one already up, keeping the down and up
    // events paired; a tap on a held finger is refused too.
    if (fingerDown_[static_cast<std::size_t>(finger)] == down) {
        return fmt::format("touch: finger {} is already {}", finger, down ? "down; `move` it" : "up");
    }
    // Positions are scaled to 0..1 by the window size: 320,240 in a 640x480 window becomes
    // 0.5,0.5.
    const std::optional<WindowXY> normalised = normalise(window, position);
    if (!normalised) {
        return fmt::format("touch: the window has no size: {}", SDL_GetError());
    }
    pushFinger(window, finger, down, *normalised);
    if (press == InjectedPress::tap) {
        schedule(Device::deviceFinger, finger, window, count, TapClock::inputTurn, 0);
    }
    return fmt::format("touch {} {} at {},{}", finger, actionText(press, count, TapClock::inputTurn), position.x,
                       position.y);
}

std::string InputInjection::touchMove(WindowId window, int finger, WindowXY position) {
    if (finger < 0 || finger >= kFingers) {
        return fmt::format("touch: finger {} is outside 0..{}", finger, kFingers - 1);
    }
    const auto f = static_cast<std::size_t>(finger);
    if (!fingerDown_[f]) {
        return fmt::format("touch: finger {} is not down; `down` or `tap` it first", finger);
    }
    const std::optional<WindowXY> normalised = normalise(window, position);
    if (!normalised) {
        return fmt::format("touch: the window has no size: {}", SDL_GetError());
    }
    SDL_Event event{};
    event.type = SDL_EVENT_FINGER_MOTION;
    event.tfinger.touchID = kTouchDevice;
    event.tfinger.fingerID = static_cast<SDL_FingerID>(finger + 1);
    event.tfinger.x = normalised->x;
    event.tfinger.y = normalised->y;
    // dx and dy are in the same normalised units, measured from the finger's last position.
    event.tfinger.dx = normalised->x - fingerAt_[f].x;
    event.tfinger.dy = normalised->y - fingerAt_[f].y;
    event.tfinger.pressure = 1.0f;
    event.tfinger.windowID = window;
    fingerAt_[f] = *normalised;
    push(event);
    return fmt::format("touch {} moved to {},{}", finger, position.x, position.y);
}

void InputInjection::pushFinger(WindowId window, int finger, bool down, WindowXY normalised) {
    const auto f = static_cast<std::size_t>(finger);
    SDL_Event event{};
    event.type = down ? SDL_EVENT_FINGER_DOWN : SDL_EVENT_FINGER_UP;
    event.tfinger.touchID = kTouchDevice;
    event.tfinger.fingerID = static_cast<SDL_FingerID>(finger + 1);
    event.tfinger.x = normalised.x;
    event.tfinger.y = normalised.y;
    event.tfinger.pressure = down ? 1.0f : 0.0f;
    event.tfinger.windowID = window;
    // The finger's state is updated before the push, so it changes even if SDL refuses the event.
    fingerDown_[f] = down;
    fingerAt_[f] = normalised;
    push(event);
}

std::optional<WindowXY> InputInjection::normalise(WindowId window, WindowXY position) const {
    SDL_Window* found = SDL_GetWindowFromID(window);
    int width = 0;
    int height = 0;
    // A missing window or a failed size query leaves SDL's own error for the caller's reply.
    if (found == nullptr || !SDL_GetWindowSize(found, &width, &height)) {
        return std::nullopt;
    }
    if (width <= 0 || height <= 0) {
        SDL_SetError("window %u is %dx%d", window, width, height);
        return std::nullopt;
    }
    return WindowXY{position.x / static_cast<float>(width), position.y / static_cast<float>(height)};
}

// ---- taps ----------------------------------------------------------------------

void InputInjection::schedule(Device device, int code, WindowId window, int count, TapClock clock, unsigned port) {
    // A count of 0 or less, or 1, is stored as 1, so the release comes on the next tick of its
    // clock.
    pending_.push_back({device, code, window, clock, count < 2 ? 1 : count, port});
}

// On each tick of this clock, entries of this clock at 1 are released and the others drop by one;
// entries of the other clock are kept unchanged. A tap with count 3 goes 3, 2, 1 and is released
// on the third tick. The releases run after pending_ is rebuilt, in the order they were scheduled.
void InputInjection::releaseExpired(TapClock clock) {
    std::vector<PendingRelease> due;
    std::vector<PendingRelease> kept;
    for (PendingRelease release : pending_) {
        const bool ticks = release.clock == clock;
        if (ticks && release.remaining <= 1) {
            due.push_back(release);
            continue;
        }
        release.remaining -= ticks ? 1 : 0;
        kept.push_back(release);
    }
    pending_ = std::move(kept);
    for (const PendingRelease& release : due) {
        this->release(release);
    }
}

void InputInjection::release(const PendingRelease& due) {
    switch (due.device) {
        case Device::deviceKey:
            pushKey(due.window, due.code, false);
            break;
        case Device::deviceMouseButton:
            pushMouseButton(due.window, due.code, false);
            break;
        case Device::deviceGamepadButton:
            setGamepadButton(due.code, false, due.port);
            break;
        case Device::deviceGamepadTrigger:
            setGamepadTrigger(due.code, false, due.port);
            break;
        case Device::deviceFinger:
            // A finger is lifted at its last moved position.
            pushFinger(due.window, due.code, false, fingerAt_[static_cast<std::size_t>(due.code)]);
            break;
    }
}

}  // namespace psx::input
