/*
 * Services the console pad once per logic frame. serviceFrame polls host input (which also ticks
 * injected taps and drains hotkeys), overlays forced input from config, blanks player input while
 * it is suppressed, then lets the record/replay session rewrite port1 before taking edges and
 * delivering the records. attach must run first, since every step goes through the pointers it
 * stores. Masks are active low, so a set bit is a released button.
 */
#include "psx/input/Pad.h"

#include <algorithm>

#include <fmt/format.h>

#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/Hle.h"
#include "psx/input/HostInput.h"
#include "psx/input/PadDelivery.h"
#include "psx/input/PadHooks.h"
#include "psx/input/pad_buttons.h"
#include "psx/platform/Memcard.h"
#include "psx/render/RenderDevice.h"

using psx::input::HostInput;
using psx::input::InjectedPress;
namespace button = psx::input::button;

namespace {

// A forced press lasts 8 pad frames out of every 32.
constexpr std::uint32_t kForcedReleasePhase = 0x18;

}  // namespace

void Pad::attach(Core& core, Hle& hle, const psx::render::RenderDevice& device, Memcard& memcard,
                 const RmlOverlay& overlay, psx::input::PadHooks& hooks) {
    core_ = &core;
    hle_ = &hle;
    device_ = &device;
    memcard_ = &memcard;
    overlay_ = &overlay;
    hooks_ = &hooks;
}

void Pad::init() { port1 = button::kReleased; }

bool Pad::windowShown() const { return device_->shown(); }

// A negative port count from the runtime clamps to 0, which makes injectButtons refuse every port.
unsigned Pad::ports() const { return static_cast<unsigned>(std::max(core_->runtime.padPorts(), 0)); }

void Pad::serviceFrame() {
    const bool shown = windowShown();
    pollHostInput();
    // Keeps what the host devices gave, before forced input, suppression and the session override
    // port1.
    hostPort1 = port1;
    // The forced-input config is read once, on the first serviced frame.
    if (!forcedLoaded) {
        forced = psx::config::forced_input();
        forcedLoaded = true;
    }
    applyForcedInput();
    ++frameCount;
    // Runs after applyForcedInput, so suppression blanks forced presses too.
    if (playerInputSuppressed) {
        port1 = port2 = button::kReleased;
    }
    if (!session.configured()) {
        session.configure(sessionConfig(shown));
    }
    Core& core = *core_;
    const auto phase = static_cast<std::uint64_t>(static_cast<std::int64_t>(core.runtime.inputPhase(core)));
    port1 = session.service(phase, port1);
    if (hostInput != nullptr) {
        hostInput->injection().afterPadFrame();
    }
    // With active-low masks, a bit set in previous and clear now is a new press: previous 0xFFFF
    // and port1 0xFFFE give pressedEdges 0x0001.
    pressedEdges = static_cast<std::uint16_t>(previous & ~port1);
    releasedEdges = static_cast<std::uint16_t>(port1 & ~previous);
    previous = port1;
    hooks_->padFrameServiced(session.frameIndex());
    // Edges, the frame hook and the injected-tap tick still run on frames where the BIOS routines
    // do not take the records.
    if (!hle_->biosPadShouldService()) {
        return;
    }
    core.runtime.deliverPad(core, psx::input::PadDelivery::of(port1, port2, port2Present));
}

void Pad::applyForcedInput() {
    // A negative stopAt means forced input never stops.
    const bool running = forced.stopAt < 0 || frameCount < forced.stopAt;
    if (!running || (!forced.buttons && !forced.hold)) {
        return;
    }
    // A hold that is not all-released wins from frame holdFrom on, over the pulsed buttons.
    if (forced.hold && *forced.hold != button::kReleased && frameCount >= static_cast<std::uint32_t>(forced.holdFrom)) {
        port1 = *forced.hold;
    } else if ((frameCount & kForcedReleasePhase) != 0) {
        port1 = button::kReleased;
    } else {
        port1 = forced.buttons.value_or(button::kReleased);
    }
}

void Pad::pollHostInput() {
    const HostInput::Poll polled = hostInput != nullptr ? hostInput->poll(windowShown(), ports()) : HostInput::Poll{};
    port1 = polled.port1;
    port2 = polled.port2;
    port2Present = polled.port2Present;
    // While a replay is pending or the player is suppressed, the stick reads centred.
    const bool stickOwned = playerInputSuppressed || session.replayPending();
    stickX = stickOwned ? 0 : polled.stick1X;
    stickY = stickOwned ? 0 : polled.stick1Y;
    if (hostInput != nullptr) {
        hostInput->injection().afterInputTurn();
        consumeHotkeys();
    }
}

// Every press counts: two taps of pause between polls toggle twice, two
// taps of step run two frames.
void Pad::consumeHotkeys() {
    while (hostInput->takeHotkey(HostInput::Hotkey::pause)) {
        hooks_->togglePause();
    }
    while (hostInput->takeHotkey(HostInput::Hotkey::step)) {
        hooks_->stepOneFrame();
    }
    while (hostInput->takeHotkey(HostInput::Hotkey::bugReport)) {
        hooks_->requestBugReport();
    }
}

void Pad::setPlayerInputSuppressed(bool suppressed) {
    playerInputSuppressed = suppressed;
    if (hostInput != nullptr) {
        hostInput->setOverlayLive(overlay_, !suppressed);
    }
}

std::string Pad::injectButtons(std::uint16_t mask, InjectedPress press, int frames, unsigned port) {
    const unsigned count = ports();
    // port is zero-based; the reply names it one-based.
    if (port >= count) {
        return fmt::format("pad: this title reads {} controller port(s); port {} was not pressed", count, port + 1);
    }
    // Releases pass even during replay or suppression, so a held button can always be let go.
    if (press != InjectedPress::up) {
        if (session.replayPending()) {
            return "pad: a pad replay owns the guest's input; nothing was pressed";
        }
        if (playerInputSuppressed) {
            return "pad: this Game does not hold the player's input; nothing was pressed";
        }
    }
    if (hostInput == nullptr) {
        return "pad: this machine has no host input; nothing was pressed";
    }
    return hostInput->padButtons(mask, press, frames, port);
}

psx::input::PadSessionConfig Pad::sessionConfig(bool shown) {
    return {psx::config::pad_record_path(),
            psx::config::pad_replay_path(),
            psx::config::pad_resume_path(),
            shown,
            hostOnlyScreen,
            [this] { return memcard_->snapshot(); }};
}
