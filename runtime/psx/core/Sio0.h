#pragma once

#include <cstdint>

#include "psx/frame/CpuTicks.h"

class Game;

// Serial port 0 at register level, enough for guest code that talks to the
// controller port itself: port 1 answers the digital pad protocol with the
// Game's pad buttons, each byte takes its baud time, and the controller's
// /ACK raises interrupt 7. It has no events of its own: it is polled.
class Sio0 {
public:
    Game* game = nullptr;

    psx::frame::CpuTicks now() const;
    psx::frame::CpuTicks byteTicks() const;
    void dataWrite(unsigned value);
    unsigned dataRead();
    unsigned status();
    unsigned short ctrlWrite(unsigned short value);
    void service();

    std::uint16_t mode() const { return mode_; }
    void setMode(unsigned value) { mode_ = static_cast<std::uint16_t>(value & 0x13F); }
    std::uint16_t control() const { return control_; }
    std::uint16_t baudReload() const { return baudReload_; }
    void setBaudReload(unsigned value) { baudReload_ = static_cast<std::uint16_t>(value & 0xFFFF); }

private:
    void endExchange();

    std::uint16_t mode_ = 0;
    std::uint16_t control_ = 0;
    std::uint16_t baudReload_ = 0;
    std::int32_t received_ = -1;
    std::int32_t position_ = -1;
    bool interruptFlag_ = false;
    psx::frame::CpuTicks transferDone_ = 0;
    psx::frame::CpuTicks ackDue_ = 0;
    psx::frame::CpuTicks ackLowEnd_ = 0;
};
