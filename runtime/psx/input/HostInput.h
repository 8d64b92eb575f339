#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include "psx/input/GlyphSet.h"
#include "psx/input/InputInjection.h"

class RmlOverlay;

namespace psx::input {

// The host keyboard and up to four SDL gamepads as the console's pad buttons
// for two ports. It owns SDL's event queue: draining it also toggles full
// screen, routes every event to the live overlay, latches the debug hotkeys
// and turns a quit event into a quit request. One per process, shared by
// every Game. Main thread only.
class HostInput {
public:
    struct AttachedOverlay {
        RmlOverlay* overlay;
        bool live;
    };

    // What one poll read, active-low masks and right-stick positions.
    struct Poll {
        std::uint16_t port1 = 0xFFFF;
        std::uint16_t port2 = 0xFFFF;
        std::int16_t stick1X = 0, stick1Y = 0;
        std::int16_t stick2X = 0, stick2Y = 0;
        bool port2Present = false;
    };

    enum class Hotkey : unsigned {
        pause = 0,
        step = 1,
        bugReport = 2
    };

    static constexpr int kPadSlots = 4;
    static constexpr int kScancodes = 512;

    HostInput();
    ~HostInput();
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    void attachOverlay(RmlOverlay* overlay);
    void detachOverlay(const RmlOverlay* overlay);
    void setOverlayLive(const RmlOverlay* overlay, bool live);
    RmlOverlay* liveOverlay() const;

    void drainEvents();
    Poll poll(bool windowShown, unsigned ports);

    // Key state from injected input, for scancodes 1..511.
    void noteHostKey(int scancode, bool down);
    bool keyDown(int scancode) const;

    // Presses console buttons on the injected virtual pad of a port; the reply is one line.
    std::string padButton(std::uint16_t button, InjectedPress press, int frames, unsigned port);
    std::string padButtons(std::uint16_t mask, InjectedPress press, int frames, unsigned port);

    // ORVANTA_PAD_NOPAD, read once.
    bool noPadRequested();
    void rescanControllers(bool windowShown);

    // Consumes one press of a hotkey taken from the key-down events drained
    // so far; each press is kept, however many fall between two polls.
    bool takeHotkey(Hotkey key);

    // Where a quit event is reported; none: a quit event ends the process with status 0.
    void setQuitFlag(bool* flag) { quitFlag = flag; }
    // A quit event reported to the flag that its owner has not taken yet.
    bool quitRequested() const { return quitFlag != nullptr && *quitFlag; }

    InputInjection& injection() { return injection_; }
    GlyphSet& glyphs() { return glyphs_; }
    const GlyphSet& glyphs() const { return glyphs_; }
    bool gamepadsReady() const { return gamepadsReady_; }

private:
    void handle(const SDL_Event& event);
    bool togglesFullscreen(const SDL_Event& event) const;
    // Takes a hotkey's press from its key-down event; the caller leaves out
    // the keys typed into a text field.
    void latchHotkey(const SDL_Event& event);
    bool swallowsOpeningKey(const SDL_Event& event);
    std::uint16_t keyboardMask() const;
    void closeSlot(int slot);
    bool isVirtualPad(SDL_JoystickID id) const;
    void openGamepad(SDL_JoystickID id);

    std::vector<AttachedOverlay> overlays;
    InputInjection injection_;
    GlyphSet glyphs_;
    std::array<bool, kScancodes> keyState{};
    std::array<SDL_Gamepad*, kPadSlots> pads{};
    std::array<SDL_JoystickID, kPadSlots> padIds{};  // 0, never a device's id, marks an empty slot
    bool gamepadsReady_ = false;
    bool rescanRequested = true;
    bool realPadsAllowed = false;
    std::int32_t noPadSetting = -1;
    bool directionsNoted = false;
    std::array<std::uint32_t, 3> hotkeyPresses{};  // presses not yet taken, in Hotkey order
    // The bug-report key, from its press until its release: its repeats and
    // the text they make are not the player typing into the form it opened.
    int heldOpeningKey_ = 0;
    bool* quitFlag = nullptr;
};

}  // namespace psx::input
