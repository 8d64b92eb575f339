/*
 * Gives the host a handler call about once per display field of emulated guest time. arm records
 * the handler and sets a deadline one field ahead. requestWhenDue sets the host-turn bit in the
 * core's pending-work word once emulated time reaches that deadline, and ticksUntilDue lets the
 * executor end a segment at the deadline. service later runs the handler between segments, with
 * the registers saved and a flag that defers nested turns. onDisplayField and service move the
 * deadline one field past the current time. Emulated time reads as 0 while no devices are
 * attached.
 */
#include "cpu/HostTurnClock.h"

#include <atomic>
#include <limits>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/EmulatedTime.h"
#include "psx/frame/Timing.h"
#include "psx/hle/Hle.h"

namespace psx::cpu {
namespace {

constinit const keplin::Channel kHostTurn{"hostturn"};

// Emulated time comes from the timing device; with no devices it stays 0, so an armed deadline is
// never reached.
std::uint64_t now(const Core& core) { return core.devices.attached() ? core.devices.timing->emulatedCpuTicks() : 0; }

// Treats the plain pendingWork field as an atomic word, so that setting or clearing one bit keeps
// the other bits intact.
std::atomic_ref<unsigned> pendingWord(Core& core) { return std::atomic_ref<unsigned>(core.pendingWork); }

// The guest's registers as they were before the handler, also when it throws.
class SavedRegisters {
public:
    // Copies the whole register array on entry and writes it back in the destructor, so a throwing
    // handler still leaves the guest's registers as they were.
    explicit SavedRegisters(Core& core) : core_(core), saved_(core.registers) {}
    ~SavedRegisters() { core_.registers = saved_; }
    SavedRegisters(const SavedRegisters&) = delete;
    SavedRegisters& operator=(const SavedRegisters&) = delete;

private:
    Core& core_;
    decltype(Core::registers) saved_;
};

class HandlerFlag {
public:
    // Sets the flag to false on exit rather than to its earlier value; service never enters the
    // handler while the flag is set, so the flag is always false before this point.
    explicit HandlerFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~HandlerFlag() { flag_ = false; }
    HandlerFlag(const HandlerFlag&) = delete;
    HandlerFlag& operator=(const HandlerFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

void HostTurnClock::arm(Core& core, void (*handler)(Core*), unsigned fieldRateMilliHz) {
    // A refused arm logs an error and leaves the clock unarmed, so later calls treat it as if arm
    // had never been called.
    if (handler == nullptr || fieldRateMilliHz == 0) {
        keplin::error(kHostTurn.name(), "refusing to arm: a null handler or a zero field rate ({} mHz)",
                      fieldRateMilliHz);
        return;
    }
    // The first arm wins; a second call changes neither the handler nor the field rate.
    if (armed()) {
        keplin::warn(kHostTurn.name(), "core={} already has a host clock; ignoring the second arm",
                     static_cast<const void*>(&core));
        return;
    }
    handler_ = handler;
    ticksPerField_ = psx::frame::displayFieldCpuTicks(1, 1, fieldRateMilliHz);
    deadline_ = now(core) + ticksPerField_;
    // The rate is printed as whole hertz and three decimals, so 59940 mHz prints as 59.940 Hz.
    keplin::info(kHostTurn.name(), "host turn armed at {}.{:03} Hz: one field per {} guest ticks",
                 fieldRateMilliHz / 1000, fieldRateMilliHz % 1000, ticksPerField_);
}

// Measures the next deadline from the current time, not from the deadline that was missed, so an
// overrun never piles up into a burst of catch-up turns.
void HostTurnClock::rearm(const Core& core) { deadline_ = now(core) + ticksPerField_; }

void HostTurnClock::requestWhenDue(Core& core) const {
    if (!armed()) {
        return;
    }
    const std::uint64_t current = now(core);
    if (current < deadline_) {
        return;
    }
    // fetch_or returns the earlier bits, so the debug line is logged only when the request is
    // first raised. Later calls while the turn is still due set the bit again without logging.
    const unsigned before = pendingWord(core).fetch_or(Core::kPendingHostTurn);
    if ((before & Core::kPendingHostTurn) == 0) {
        keplin::debug(kHostTurn, "field due: now={} deadline={} (overrun {} ticks)", current, deadline_,
                      current - deadline_);
    }
}

std::uint64_t HostTurnClock::ticksUntilDue(const Core& core) const {
    if (!armed()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t current = now(core);
    // Returns 0 once the turn is due. segmentAllowance ignores a 0, so a due turn never shrinks a
    // segment to nothing.
    return current < deadline_ ? deadline_ - current : 0;
}

void HostTurnClock::onDisplayField(Core& core) {
    if (!armed()) {
        return;
    }
    // A real display field stands in for the timed turn: the deadline moves one field ahead and
    // any raised request is withdrawn.
    rearm(core);
    pendingWord(core).fetch_and(~Core::kPendingHostTurn);
}

void HostTurnClock::service(Core& core) {
    // Returns without clearing the bit, so the request stays pending until the HLE layer can
    // dispatch.
    if (core.devices.attached() && !core.devices.hle->canDispatchInterrupt(core)) {
        return;
    }
    if (armed() && inHandler_) {
        keplin::debug(kHostTurn, "turn deferred: nested inside the handler at pc=0x{:08X}", core.pc());
        return;
    }
    // Even an unarmed clock clears the bit here, which is all that service does while unarmed.
    pendingWord(core).fetch_and(~Core::kPendingHostTurn);
    if (!armed()) {
        return;
    }
    {
        HandlerFlag running(inHandler_);
        SavedRegisters saved(core);
        handler_(&core);
    }
    // The handler may already have moved the deadline, for example through onDisplayField, so the
    // deadline is moved again only if it has still passed.
    if (now(core) >= deadline_) {
        rearm(core);
    }
    keplin::debug(kHostTurn, "turn served at pc=0x{:08X}: now={} next deadline={} pending=0x{:X}", core.pc(), now(core),
                  deadline_, core.pendingWork);
}

}  // namespace psx::cpu
