#pragma once

#include <cstdint>
#include <string>

#include "psx/config/diagnostic_config.h"
#include "psx/input/InputInjection.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/input/PadSessionConfig.h"

class Core;
class Hle;
class Memcard;
class RmlOverlay;

namespace psx::input {
class HostInput;
class PadHooks;
}  // namespace psx::input
namespace psx::render {
class RenderDevice;
}

// The pad service of one machine: once per logic frame it reads the host's
// devices, applies forced input and the pad session (record, replay,
// resume), tracks edges and hands the two controller records to the title.
// port1 is also what the serial pad port answers. Masks are active low.
class Pad {
public:
    // The machine the pad serves: the title's runtime reads its records through
    // `core`, the BIOS pad routines of `hle` decide whether they are delivered,
    // the window of `device` decides whether host input is read, a pad
    // recording starts from the card's contents, and `overlay` is what host
    // input hands the player's input to while the player does not hold it.
    void attach(Core& core, Hle& hle, const psx::render::RenderDevice& device, Memcard& memcard,
                const RmlOverlay& overlay, psx::input::PadHooks& hooks);
    void init();
    void serviceFrame();
    void pollHostInput();
    void setPlayerInputSuppressed(bool suppressed);
    // The debug command's press of console buttons; the reply is one line.
    std::string injectButtons(std::uint16_t mask, psx::input::InjectedPress press, int frames, unsigned port);

    std::uint16_t port1 = 0xFFFF;
    psx::input::HostInput* hostInput = nullptr;
    std::uint16_t previous = 0xFFFF;
    std::uint16_t pressedEdges = 0;
    std::uint16_t releasedEdges = 0;
    bool forcedLoaded = false;
    psx::config::ForcedInput forced;
    std::uint32_t frameCount = 0;
    std::uint16_t hostPort1 = 0xFFFF;
    std::uint16_t port2 = 0xFFFF;
    std::int16_t stickX = 0;
    std::int16_t stickY = 0;
    bool port2Present = false;
    psx::input::PadRecordReplay session;
    bool hostOnlyScreen = false;
    bool playerInputSuppressed = false;

private:
    Core* core_ = nullptr;
    Hle* hle_ = nullptr;
    const psx::render::RenderDevice* device_ = nullptr;
    Memcard* memcard_ = nullptr;
    const RmlOverlay* overlay_ = nullptr;
    psx::input::PadHooks* hooks_ = nullptr;

    bool windowShown() const;
    unsigned ports() const;
    void applyForcedInput();
    void consumeHotkeys();
    psx::input::PadSessionConfig sessionConfig(bool shown);
};
