/*
 * Keeps emulated CPU time and the display-field clock, and ties them to device servicing. Guest
 * instructions advance ticks and then service SIO0 and the CD controller. Advancing display fields
 * first services, in order, every CD event due before the step ends. It then turns the cadence's
 * fractional fields into whole completed fields through an exact rational accumulator and raises
 * one VBlank per completed field. It also derives the hsync counter and root counter 2 from a base
 * value plus the ticks elapsed since a reference. serviceDeviceEventsBefore and
 * pollInterruptsIfDue dereference core_ unchecked, so attach must come first.
 */
#include "psx/frame/Timing.h"

#include <algorithm>
#include <limits>

#include "psx/cd/CdController.h"
#include "psx/core/Core.h"
#include "psx/core/Sio0.h"
#include "psx/diag/FieldDigest.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/hle/Hle.h"

namespace psx::frame {
namespace {

// Euclid's algorithm; gcd(x, 0) is x, so a zero numerator reduces against the denominator itself.
u128 gcd(u128 a, u128 b) {
    while (b != 0) {
        const u128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// Clamps at the unsigned maximum instead of wrapping: max - 1 plus 5 gives max.
unsigned saturatingAdd(unsigned a, unsigned b) {
    return a > std::numeric_limits<unsigned>::max() - b ? std::numeric_limits<unsigned>::max() : a + b;
}

}  // namespace

void Timing::attach(Core& core, psx::diag::FieldDigest& digest) {
    core_ = &core;
    digest_ = &digest;
}

// Static trampoline, so the CD controller can read ticks through a plain context pointer and
// function pointer; bindCdcClock passes this Timing as that context.
CpuTicks Timing::readEmulatedCpuTicks(void* timing) { return static_cast<const Timing*>(timing)->emulatedCpuTicks(); }

void Timing::bindCdcClock(psx::cd::CdController* controller) {
    controller->bindTickSource(this, &readEmulatedCpuTicks);
}

// Before attach this reports NTSC.
DisplayFieldRate Timing::displayFieldRate() const {
    if (core_ != nullptr && core_->gpu->displayArea().pal) {
        return kPalFieldRate;
    }
    return kNtscFieldRate;
}

void Timing::serviceSio0() {
    if (core_ != nullptr) {
        core_->devices.sio0->service();
    }
}

// The interrupt status is latched only when the CD service reports true.
void Timing::serviceCdcAndLatch() {
    if (core_ != nullptr && core_->devices.cdController->service()) {
        core_->irqStatLatch();
    }
}

void Timing::pollInterruptsIfDue() {
    if (core_->irqPendingEnabled() != 0) {
        core_->devices.hle->irqPoll(core_);
    }
}

void Timing::advanceGuestInstructionTicks(unsigned ticks) {
    guestTicks_ += ticks;
    clock_.advanceInstructions(ticks);
    serviceSio0();
    serviceCdcAndLatch();
}

void Timing::serviceCdc() { serviceCdcAndLatch(); }

// A deadline that has already passed gives 0 rather than wrapping the unsigned subtraction.
std::optional<CpuTicks> Timing::ticksUntilDeviceEvent() const {
    CpuTicks deadline = 0;
    if (core_ == nullptr || !core_->devices.cdController->nextDeadlineTicks(deadline)) {
        return std::nullopt;
    }
    const CpuTicks now = emulatedCpuTicks();
    return deadline > now ? deadline - now : 0;
}

CpuTicks Timing::ticksToNextField() const { return clock_.ticksToNextField(milliHz()); }

// Every CD event that falls inside a display step happens at its own time,
// and its interrupt reaches the guest before time moves on.
void Timing::serviceDeviceEventsBefore(CpuTicks end) {
    pollInterruptsIfDue();
    CpuTicks deadline = 0;
    if (!core_->devices.cdController->nextDeadlineTicks(deadline) || deadline >= end) {
        return;
    }
    // The clock moves to each deadline before servicing, so each event sees its own time.
    clock_.advanceTo(deadline);
    for (;;) {
        const CpuTicks serviced = emulatedCpuTicks();
        serviceCdcAndLatch();
        pollInterruptsIfDue();
        // Stops when there is no deadline, it reaches the step's end, or it did not move past the
        // tick just serviced, which prevents looping forever on a deadline the service left
        // unchanged.
        if (!core_->devices.cdController->nextDeadlineTicks(deadline) || deadline >= end || deadline <= serviced) {
            return;
        }
        clock_.advanceTo(deadline);
    }
}

bool Timing::advanceDisplayFields(FieldCadence cadence, unsigned mHz) {
    // A zero rate or an empty cadence advances nothing and reports failure.
    if (mHz == 0 || cadence.fields <= 0 || cadence.parts == 0) {
        return false;
    }
    const auto fields = static_cast<unsigned>(cadence.fields);
    if (core_ != nullptr) {
        if (const std::optional<CpuTicks> end = clock_.displayWaitEndTicks(fields, cadence.parts, mHz)) {
            serviceDeviceEventsBefore(*end);
        }
    }
    if (!clock_.advanceDisplayFields(fields, cadence.parts, mHz)) {
        return false;
    }
    // Whole fields are counted only after the clock has actually advanced.
    const unsigned completed = consumeCompletedDisplayFields(cadence);
    if (core_ == nullptr) {
        return true;
    }
    Core& core = *core_;
    core.hostTurnClock.onDisplayField(core);
    serviceSio0();
    // Each completed field polls pending-and-enabled interrupts and then raises VBlank; when a
    // fractional cadence completes no field, SIO0, the CD controller and the digest are still
    // serviced.
    for (unsigned i = 0; i < completed; ++i) {
        if (core.irqPendingEnabled(kIrqVBlank)) {
            core.devices.hle->irqPoll(&core);
        }
        core.raiseInterrupt(kIrqVBlank);
    }
    serviceCdcAndLatch();
    digest_->recordField();
    return true;
}

// Adds fields/parts to the carried fraction. For cadence 1/2: from 0/1, the first call gives 1/2
// and returns 0; the second gives 2/2, returns 1 and resets to 0/1.
unsigned Timing::consumeCompletedDisplayFields(FieldCadence cadence) {
    if (cadence.fields <= 0 || cadence.parts == 0) {
        return 0;
    }
    const u128 parts = cadence.parts;
    const u128 common = gcd(parts, fractionDenominator_);
    fractionNumerator_ = fractionNumerator_ * (parts / common) +
                         u128{static_cast<unsigned>(cadence.fields)} * (fractionDenominator_ / common);
    fractionDenominator_ *= parts / common;
    const u128 whole = fractionNumerator_ / fractionDenominator_;
    const u128 rest = fractionNumerator_ % fractionDenominator_;
    if (rest == 0) {
        fractionNumerator_ = 0;
        fractionDenominator_ = 1;
    } else {
        const u128 reduce = gcd(rest, fractionDenominator_);
        fractionNumerator_ = rest / reduce;
        fractionDenominator_ /= reduce;
    }
    // Saturates rather than truncating.
    return whole > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                        : static_cast<unsigned>(whole);
}

Timing::FieldPosition Timing::displayField() const {
    const std::uint64_t hsyncs = hSyncTotal();
    const unsigned lines = linesPerField();
    return {hsyncs / lines, static_cast<std::uint32_t>(hsyncs % lines)};
}

// Waits at least until the next boundary and for any requested fields not yet stepped. For
// example, with requested 3, stepped 1 and 0 fields since the boundary, max(1, 2) gives 2.
unsigned Timing::noteVSyncWait(unsigned requested) {
    const unsigned nextBoundary = saturatingAdd(clock_.fieldsSinceBoundary(milliHz()), 1);
    const unsigned outstanding = steppedFields_ >= requested ? 0 : requested - steppedFields_;
    pendingFields_ = std::max(nextBoundary, outstanding);
    return pendingFields_;
}

// A pending wait is taken once and clears the stepped count; otherwise at least one field is
// stepped and added to steppedFields_ for the next noteVSyncWait.
unsigned Timing::takeStepFields() {
    if (pendingFields_ != 0) {
        const unsigned fields = pendingFields_;
        pendingFields_ = 0;
        steppedFields_ = 0;
        return fields;
    }
    const unsigned fields = std::max(clock_.fieldsSinceBoundary(milliHz()), 1u);
    steppedFields_ = saturatingAdd(steppedFields_, fields);
    return fields;
}

unsigned Timing::vsyncFields(unsigned minimum) const {
    return std::max(saturatingAdd(clock_.fieldsSinceBoundary(milliHz()), 1), minimum);
}

std::uint64_t Timing::hSyncsSinceDisplayBoundary() const {
    return clock_.hSyncsSinceBoundary(milliHz(), linesPerField());
}

std::uint64_t Timing::hSyncTotal() const { return clock_.hSyncCount(milliHz(), linesPerField()); }

std::uint32_t Timing::hSyncCounter() const { return static_cast<std::uint32_t>(hSyncTotal()) - hSyncBase_; }

// Sets the base so the counter reads `value` right away; the subtraction wraps in 32 bits by
// design of the unsigned types.
void Timing::hSyncCounterWrite(unsigned short value) { hSyncBase_ = static_cast<std::uint32_t>(hSyncTotal()) - value; }

std::uint32_t Timing::rootCounter2() const {
    const bool syncEnabled = (rc2Mode_ & 1) != 0;
    const unsigned syncMode = (rc2Mode_ >> 1) & 3;
    // With bit 0 set, sync modes 0 and 3 hold the counter at its base.
    if (syncEnabled && (syncMode == 0 || syncMode == 3)) {
        return rc2Base_;
    }
    const CpuTicks now = emulatedCpuTicks();
    const CpuTicks elapsed = now > rc2Start_ ? now - rc2Start_ : 0;
    // Bit 0x200 counts one step per 8 ticks.
    std::uint64_t value = rc2Base_ + (elapsed >> ((rc2Mode_ & 0x200) != 0 ? 3 : 0));
    if ((rc2Mode_ & 0x8) != 0) {
        // Bit 0x8 wraps at the target; a target of 0 is treated as 1, so the value then stays 0.
        value %= std::max<std::uint64_t>(rc2Target_, 1);
    }
    return static_cast<std::uint32_t>(value);
}

void Timing::rootCounter2WriteValue(unsigned short value) {
    rc2Base_ = value;
    rc2Start_ = emulatedCpuTicks();
}

void Timing::rootCounter2WriteMode(unsigned mode) {
    // Writing the mode keeps 10 bits, zeroes the counter and restarts its reference tick.
    rc2Mode_ = mode & 0x3FF;
    rc2Base_ = 0;
    rc2Start_ = emulatedCpuTicks();
}

void Timing::rootCounter2WriteTarget(unsigned target) { rc2Target_ = static_cast<std::uint16_t>(target & 0xFFFF); }

Timing::ClockSnapshot Timing::clockSnapshot() const {
    return {clock_.now(), clock_.boundary(), fractionNumerator_, fractionDenominator_, pendingFields_, steppedFields_};
}

void Timing::restoreClockSnapshot(const ClockSnapshot& snapshot) {
    clock_.restore(snapshot.now, snapshot.boundary);
    fractionNumerator_ = snapshot.fractionNumerator;
    // A zero denominator becomes 1, so later gcd reductions and divisions never divide by zero.
    fractionDenominator_ = snapshot.fractionDenominator == 0 ? 1 : snapshot.fractionDenominator;
    pendingFields_ = snapshot.pendingFields;
    steppedFields_ = snapshot.steppedFields;
}

Timing::SavedCounters Timing::savedCounters() const {
    return {frameTicks_, logicFrame_, guestTicks_, rc2Mode_, rc2Target_, rc2Base_, rc2Start_, hSyncBase_};
}

void Timing::restoreCounters(const SavedCounters& counters) {
    frameTicks_ = counters.fieldTicks;
    logicFrame_ = counters.logicFrame;
    guestTicks_ = counters.guestTicks;
    // Masks the mode and truncates the target exactly as the register writes do.
    rc2Mode_ = counters.rc2Mode & 0x3FF;
    rc2Target_ = static_cast<std::uint16_t>(counters.rc2Target);
    rc2Base_ = counters.rc2Value;
    rc2Start_ = counters.rc2Reference;
    hSyncBase_ = static_cast<std::uint32_t>(counters.hSyncOffset);
}

}  // namespace psx::frame
