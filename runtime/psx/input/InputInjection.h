#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL3/SDL_joystick.h>

namespace psx::input {

// How an injected input is pressed: held down, let go, or tapped (released
// again after a number of ticks of a TapClock).
enum class InjectedPress : std::uint8_t {
    down = 0,
    up = 1,
    tap = 2
};

// What times a tap: host input polls (which go on while the game is paused
// or a movie plays), or pad frames the game services.
enum class TapClock : std::uint8_t {
    inputTurn = 0,
    padFrame = 1
};

// The SDL window an injected event is addressed to.
using WindowId = std::uint32_t;

// A pointer or touch position in window pixels.
struct WindowXY {
    float x = 0;
    float y = 0;
};

// Synthetic host input for scripted and debug use, a member of HostInput.
// Keyboard, text, mouse and touch input goes into SDL's event queue, where
// host input and the overlay meet it as if a person had typed or clicked;
// gamepad input drives up to two SDL virtual joysticks that host input opens
// as ordinary gamepads ("orvanta injected gamepad" and "... 2"). Every
// command answers the reply text of the debug verb that asked for it;
// refusals are replies. Main thread only.
class InputInjection {
public:
    enum class Device : std::uint8_t {
        deviceKey = 0,
        deviceMouseButton = 1,
        deviceGamepadButton = 2,
        deviceGamepadTrigger = 3,
        deviceFinger = 4
    };

    // A tap's release, due after `remaining` ticks of its clock.
    struct PendingRelease {
        Device device;
        std::int32_t code;  // scancode, mouse button 1..5, gamepad button or axis, finger 0..9
        WindowId window;    // 0 for gamepads
        TapClock clock;
        std::int32_t remaining;
        std::uint32_t port;  // gamepads only
    };

    static constexpr int kAxes = 6;
    static constexpr int kButtons = 26;
    static constexpr int kFingers = 10;
    static constexpr unsigned kPorts = 2;

    struct VirtualPad {
        SDL_Joystick* joystick = nullptr;  // null while the pad does not exist
        SDL_JoystickID id = 0;
        bool opened = false;  // host input opened it as a gamepad
        std::array<std::int16_t, kAxes> axes{};
        std::array<std::uint8_t, kButtons> buttons{};
    };

    InputInjection() = default;
    ~InputInjection();
    InputInjection(const InputInjection&) = delete;
    InputInjection& operator=(const InputInjection&) = delete;

    // Commands; each returns its reply.
    std::string key(WindowId window, std::string_view name, InjectedPress press, int count);
    std::string text(WindowId window, std::string_view text);
    std::string mouseMove(WindowId window, WindowXY position);
    std::string mouseButton(WindowId window, std::string_view name, InjectedPress press, int count);
    std::string mouseWheel(WindowId window, WindowXY amounts);
    std::string gamepadButton(std::string_view name, InjectedPress press, int count);
    std::string gamepadButton(int button, InjectedPress press, int count, TapClock clock, unsigned port);
    std::string gamepadTrigger(int axis, InjectedPress press, int count, TapClock clock, unsigned port);
    std::string gamepadAxis(std::string_view name, int value);
    std::string gamepadMake(std::string_view make);
    std::string touch(WindowId window, int finger, InjectedPress press, WindowXY position, int count);
    std::string touchMove(WindowId window, int finger, WindowXY position);

    // Hooks host input calls.
    void afterInputTurn() { releaseExpired(TapClock::inputTurn); }
    void afterPadFrame() { releaseExpired(TapClock::padFrame); }
    void afterDrain() { texts_.clear(); }
    bool afterGamepadOpened(SDL_JoystickID id);
    std::optional<unsigned> virtualPadPort(SDL_JoystickID id) const;

    const std::vector<PendingRelease>& pendingReleases() const { return pending_; }

private:
    void pushKey(WindowId window, int scancode, bool down);
    void pushMouseButton(WindowId window, int button, bool down);
    void pushFinger(WindowId window, int finger, bool down, WindowXY normalised);
    // The position over the window's size now; none (SDL's error set) without a sized window.
    std::optional<WindowXY> normalise(WindowId window, WindowXY position) const;
    void schedule(Device device, int code, WindowId window, int count, TapClock clock, unsigned port);
    bool setGamepadButton(int button, bool down, unsigned port);
    bool setGamepadTrigger(int axis, bool down, unsigned port);
    bool setGamepadAxis(unsigned port, int axis, std::int16_t value);
    bool ensureVirtualPad(unsigned port);
    void releaseExpired(TapClock clock);
    void release(const PendingRelease& due);
    void detachVirtualPad(VirtualPad& pad);

    std::vector<PendingRelease> pending_;
    std::uint16_t vendor_ = 0;
    std::uint16_t product_ = 0;
    // Pushed text events point into these until the host drained the queue;
    // a deque never moves what it holds.
    std::deque<std::string> texts_;
    WindowXY mouse_;
    std::uint32_t mouseButtons_ = 0;  // bit (button - 1) while held
    std::array<bool, kFingers> fingerDown_{};
    std::array<WindowXY, kFingers> fingerAt_{};  // normalised
    std::array<VirtualPad, kPorts> pads_{};
};

}  // namespace psx::input
