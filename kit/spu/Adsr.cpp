/*
 * Runs the envelope's phases over the shared Ramp. Key-on restarts attack from 0, while key-off
 * and silence enter release. Each tick moves the level at the rate that rate() decodes from the
 * two registers for the current phase. Entering any phase restarts the ramp, so the new phase
 * steps on its next tick.
 */
#include "kit/spu/Adsr.h"

namespace kit::spu {

void Adsr::keyOn() {
    level_ = 0;
    enter(AdsrPhase::Attack);
}

void Adsr::keyOff() { enter(AdsrPhase::Release); }

void Adsr::silence() {
    level_ = 0;
    enter(AdsrPhase::Release);
}

void Adsr::enter(AdsrPhase phase) {
    phase_ = phase;
    ramp_.restart();
}

void Adsr::tick() {
    // This check comes before the step, so a decay that reached the sustain level on the last tick
    // uses the sustain rate from this tick on.
    if (phase_ == AdsrPhase::Decay && level_ <= sustainLevel()) {
        enter(AdsrPhase::Sustain);
    }
    if (ramp_.due()) {
        level_ = ramp_.step(level_, rate());
    }
    if (phase_ == AdsrPhase::Attack && level_ == 0x7FFF) {
        enter(AdsrPhase::Decay);
    }
}

RampRate Adsr::rate() const {
    switch (phase_) {
        case AdsrPhase::Attack:
            return {.exponential = (low_ & 0x8000) != 0,
                    .decrease = false,
                    .rate = static_cast<std::uint8_t>((low_ >> 8) & 0x7F)};
        case AdsrPhase::Decay:
            return {.exponential = true, .decrease = true, .rate = static_cast<std::uint8_t>(((low_ >> 4) & 0xF) << 2)};
        case AdsrPhase::Sustain:
            return {.exponential = (high_ & 0x8000) != 0,
                    .decrease = (high_ & 0x4000) != 0,
                    .rate = static_cast<std::uint8_t>((high_ >> 6) & 0x7F)};
        case AdsrPhase::Release:
            break;
    }
    return {
        .exponential = (high_ & 0x20) != 0, .decrease = true, .rate = static_cast<std::uint8_t>((high_ & 0x1F) << 2)};
}

}  // namespace kit::spu
