#pragma once

#include <cstdint>

#include "psx/frame/CpuTicks.h"

class Core;

namespace psx::frame {
class Timing;
}

namespace psx::core {

// Serial port 0 at register level, enough for guest code that talks to the
// controller port itself: port 1 answers the digital pad protocol with the
// machine's pad buttons, each byte takes its baud time, and the controller's
// /ACK raises interrupt 7. It has no events of its own: it is polled.
class Sio0 {
public:
    // Everything a save state carries of the port.
    struct SavedState {
        std::uint16_t mode = 0;
        std::uint16_t control = 0;
        std::uint16_t baudReload = 0;
        std::int32_t received = -1;  // the byte waiting for the guest; -1 none
        std::int32_t position = -1;  // in the digital-pad reply, 0-3; -1 no exchange open
        bool interruptFlag = false;
        psx::frame::CpuTicks transferDone = 0;
        psx::frame::CpuTicks ackDue = 0;
        psx::frame::CpuTicks ackLowEnd = 0;
    };

    // The machine lends its clock, the pad word it answers with (port 1,
    // active low) and the Core it interrupts; until then the port keeps time
    // zero, answers no button and raises nothing.
    void attach(const psx::frame::Timing& timing, const std::uint16_t& padButtons, Core& core);

    psx::frame::CpuTicks now() const;
    psx::frame::CpuTicks byteTicks() const;
    void dataWrite(unsigned value);
    unsigned dataRead();
    unsigned status();
    unsigned short ctrlWrite(unsigned short value);
    void service();

    std::uint16_t mode() const { return mode_; }
    void setMode(unsigned value);
    std::uint16_t control() const { return control_; }
    std::uint16_t baudReload() const { return baudReload_; }
    void setBaudReload(unsigned value) { baudReload_ = static_cast<std::uint16_t>(value & 0xFFFF); }
    SavedState savedState() const;
    // The caller keeps the reply position inside -1..3.
    void restoreState(const SavedState& state);

private:
    void endExchange();

    const psx::frame::Timing* timing_ = nullptr;
    const std::uint16_t* padButtons_ = nullptr;
    Core* core_ = nullptr;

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

}  // namespace psx::core
