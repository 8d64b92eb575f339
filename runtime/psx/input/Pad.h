#pragma once

#include <cstdint>
#include <string>

#include "psx/config/diagnostic_config.h"
#include "psx/input/InputInjection.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/input/PadSessionConfig.h"

class Game;

namespace psx::input {
class HostInput;
}

// The pad service of one Game: once per logic frame it reads the host's
// devices, applies forced input and the pad session (record, replay,
// resume), tracks edges and hands the two controller records to the title.
// port1 is also what the serial pad port answers. Masks are active low.
class Pad {
public:
    void init();
    void serviceFrame();
    void pollHostInput();
    void setPlayerInputSuppressed(bool suppressed);
    // The debug command's press of console buttons; the reply is one line.
    std::string injectButtons(std::uint16_t mask, psx::input::InjectedPress press, int frames, unsigned port);

    Game* game = nullptr;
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
    bool windowShown() const;
    unsigned ports() const;
    void applyForcedInput();
    void consumeHotkeys();
    psx::input::PadSessionConfig sessionConfig(bool shown);
};
