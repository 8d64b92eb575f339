/*
 * Models serial port 0 as a polled device, driven by the guest's register reads and writes.
 * dataWrite steps a digital-pad reply state machine while port 1 is selected. It stamps when the
 * reply byte becomes readable after byteTicks and, when the pad acknowledges, when /ACK falls a
 * further kAckDelay later. service runs at the start of dataRead and status; it fires a due /ACK,
 * latches the interrupt flag and raises interrupt 7 when the control register enables it.
 * ctrlWrite resets or acknowledges, and it ends any open exchange when the select or port bit
 * changes.
 */
#include "psx/core/Sio0.h"

#include <algorithm>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/log_channels.h"
#include "psx/frame/Timing.h"

namespace psx::core {

namespace {

constexpr unsigned kCtrlTransmitEnable = 1u << 0;
constexpr unsigned kCtrlJoySelect = 1u << 1;
constexpr unsigned kCtrlAcknowledge = 1u << 4;
constexpr unsigned kCtrlReset = 1u << 6;
constexpr unsigned kCtrlAckInterrupt = 1u << 12;
constexpr unsigned kCtrlPort2 = 1u << 13;
// The control bits that are stored; the reset (bit 6) and acknowledge (bit 4) bits act on write
// and are not kept.
constexpr unsigned kCtrlStored = 0x3F2F;
constexpr unsigned kModeStored = 0x13F;

// /ACK falls this many ticks after the byte completes, and status bit 7 then stays set for
// kAckLowTicks.
constexpr psx::frame::CpuTicks kAckDelay = 64;
constexpr psx::frame::CpuTicks kAckLowTicks = 32;

}  // namespace

void Sio0::setMode(unsigned value) { mode_ = static_cast<std::uint16_t>(value & kModeStored); }

void Sio0::attach(const psx::frame::Timing& timing, const std::uint16_t& padButtons, Core& core) {
    timing_ = &timing;
    padButtons_ = &padButtons;
    core_ = &core;
}

psx::frame::CpuTicks Sio0::now() const { return timing_ != nullptr ? timing_->emulatedCpuTicks() : 0; }

// Mode bits 0-1 pick a factor of 16 for 2, 64 for 3 and 1 otherwise. Each of the 8 bits lasts at
// least 32 ticks. Reload 136 with factor 1 gives 8 × 136 = 1088 ticks; reload 0 is treated as 1
// and gives the 8 × 32 = 256 floor.
psx::frame::CpuTicks Sio0::byteTicks() const {
    const psx::frame::CpuTicks reload = std::max<unsigned>(baudReload_, 1);
    const unsigned factor = (mode_ & 3) == 2 ? 16 : (mode_ & 3) == 3 ? 64 : 1;
    return 8 * std::max<psx::frame::CpuTicks>(32, reload * factor);
}

void Sio0::dataWrite(unsigned value) {
    const unsigned byte = value & 0xFF;
    unsigned answer = 0xFF;
    bool acknowledge = false;
    // Only port 1 with select and transmit enabled gets an answer; otherwise the reply is 0xFF
    // with no /ACK, and the position is left alone.
    if ((control_ & (kCtrlPort2 | kCtrlJoySelect | kCtrlTransmitEnable)) == (kCtrlJoySelect | kCtrlTransmitEnable)) {
        // With no pad word lent, 0xFFFF answers no button pressed, since buttons are active low.
        const std::uint16_t buttons = padButtons_ != nullptr ? *padButtons_ : 0xFFFF;
        // 0x01 opens the exchange; the next byte gets 0x41 and continues only if it is 0x42; then
        // come 0x5A and the low and high button bytes. The last byte gets no /ACK, which ends the
        // exchange.
        switch (position_) {
            case -1:
                if (byte == 0x01) {
                    position_ = 0;
                    acknowledge = true;
                }
                break;
            case 0:
                answer = 0x41;
                position_ = byte == 0x42 ? 1 : -1;
                acknowledge = byte == 0x42;
                break;
            case 1:
                answer = 0x5A;
                position_ = 2;
                acknowledge = true;
                break;
            case 2:
                answer = buttons & 0xFF;
                position_ = 3;
                acknowledge = true;
                break;
            case 3:
                answer = buttons >> 8;
                position_ = -1;
                break;
            default:
                position_ = -1;
                break;
        }
    }
    // A new byte replaces any reply the guest has not read.
    received_ = static_cast<std::int32_t>(answer);
    transferDone_ = now() + byteTicks();
    // Times are absolute emulated ticks, and 0 means no /ACK is pending.
    ackDue_ = acknowledge ? transferDone_ + kAckDelay : 0;
    keplin::debug(psx::channel::kSio, "tx {:02X} -> rx {:02X} {} (pos {}, ctrl {:04X}, +{} ticks)", byte, answer,
                  acknowledge ? "ACK" : "no-ack", position_, control_, byteTicks());
}

void Sio0::service() {
    // A due /ACK fires once: ackDue_ is cleared and the low window is stamped.
    if (ackDue_ == 0 || now() < ackDue_) {
        return;
    }
    ackLowEnd_ = ackDue_ + kAckLowTicks;
    ackDue_ = 0;
    const bool raise = (control_ & kCtrlAckInterrupt) != 0;
    if (raise) {
        interruptFlag_ = true;
        if (core_ != nullptr) {
            core_->raiseInterrupt(kIrqController);
        }
    }
    keplin::debug(psx::channel::kSio, "/ACK{}", raise ? " -> JOY_STAT#9 + I_STAT#7" : " (interrupt disabled)");
}

unsigned Sio0::dataRead() {
    service();
    // Before the transfer completes, 0xFF is returned and the byte is kept; a read afterwards
    // consumes it, so a second read gives 0xFF.
    if (received_ < 0 || now() < transferDone_) {
        return 0xFF;
    }
    const auto byte = static_cast<unsigned>(received_);
    received_ = -1;
    return byte;
}

// Bit 0 is set once the transfer time has passed, bit 1 when a reply is also waiting, bit 7 during
// the /ACK low window, and bit 9 while the interrupt flag is latched.
unsigned Sio0::status() {
    service();
    const psx::frame::CpuTicks t = now();
    unsigned value = 0;
    if (t >= transferDone_) {
        value |= 1u << 0;
    }
    if (t >= transferDone_ && received_ >= 0) {
        value |= 1u << 1;
    }
    if (t < ackLowEnd_) {
        value |= 1u << 7;
    }
    if (interruptFlag_) {
        value |= 1u << 9;
    }
    return value;
}

void Sio0::endExchange() {
    received_ = -1;
    position_ = -1;
    transferDone_ = 0;
    ackDue_ = 0;
    ackLowEnd_ = 0;
}

unsigned short Sio0::ctrlWrite(unsigned short value) {
    const std::uint16_t old = control_;
    control_ = static_cast<std::uint16_t>(value & kCtrlStored);
    // Reset is checked after the stored copy, so it also zeroes control. The select/port
    // comparison below then sees the change from the old value.
    if ((value & kCtrlReset) != 0) {
        mode_ = 0;
        control_ = 0;
        baudReload_ = 0;
        endExchange();
        interruptFlag_ = false;
    }
    if ((value & kCtrlAcknowledge) != 0) {
        interruptFlag_ = false;
    }
    if (((old ^ control_) & (kCtrlJoySelect | kCtrlPort2)) != 0) {
        endExchange();
    }
    return old;
}

Sio0::SavedState Sio0::savedState() const {
    return {mode_, control_, baudReload_, received_, position_, interruptFlag_, transferDone_, ackDue_, ackLowEnd_};
}

// Mode and control are masked as setMode and ctrlWrite would mask them; the other fields are taken
// as given.
void Sio0::restoreState(const SavedState& state) {
    mode_ = static_cast<std::uint16_t>(state.mode & kModeStored);
    control_ = static_cast<std::uint16_t>(state.control & kCtrlStored);
    baudReload_ = state.baudReload;
    received_ = state.received;
    position_ = state.position;
    interruptFlag_ = state.interruptFlag;
    transferDone_ = state.transferDone;
    ackDue_ = state.ackDue;
    ackLowEnd_ = state.ackLowEnd;
}

}  // namespace psx::core
