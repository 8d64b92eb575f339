/*
 * Delivers the controller's data-ready response to a guest callback found in memory, and paces
 * streamed sectors against elapsed display fields. deliverReadyCompletion either counts the
 * response as owed or acknowledges it, discards the data and runs the callback. Every register
 * write goes through writeAtIndex, so the guest's selected index survives it.
 */
#include "psx/cd/cd_ready_delivery.h"

#include <algorithm>
#include <array>

#include "cpu/ExecutionBudget.h"
#include "cpu/execution.h"
#include "cpu/guest_call.h"
#include "keplin/log.h"
#include "psx/cd/Cd.h"
#include "psx/cd/CdController.h"
#include "psx/cd/CdcResponse.h"
#include "psx/core/Core.h"
#include "psx/hle/Hle.h"
#include "psx/hle/bios_interrupt.h"

namespace psx::cd {
namespace {

constexpr unsigned kMaxSectorsPerPump = 3;
constinit const keplin::Channel kIrqChannel{"cdirq"};

// Every data-ready response counted so far; each call that defers adds one to owed.
std::uint64_t seen(const Cd::ReadyDeliveries& deliveries) { return deliveries.delivered + deliveries.owed; }

// Writes a controller register at an index and puts the guest's index back.
void writeAtIndex(CdController& controller, unsigned index, unsigned reg, std::uint8_t value) {
    // Saved first because the two writes below change the index, and guest code expects its own
    // index to still be selected.
    const unsigned saved = controller.bank();
    controller.write(0, static_cast<std::uint8_t>(index));
    controller.write(reg, value);
    controller.write(0, static_cast<std::uint8_t>(saved));
}

}  // namespace

void writeCdRequest(CdController& controller, std::uint8_t value) { writeAtIndex(controller, 0, 3, value); }

std::uint8_t acknowledgeCurrentCdResponse(Core& core, std::span<std::uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    CdController& controller = *core.devices.cdController;
    const std::uint8_t type = controller.currentIrqType();
    if (type == 0) {
        return 0;
    }
    controller.takeCurrentResponse(buffer.data(), static_cast<unsigned>(buffer.size()));
    controller.clearIrqPending();
    // Clears the CD bit in the core's interrupt status along with the controller's pending flag,
    // then writes the type to register 3 at index 1. The latch and the pending-work flag force an
    // interrupt re-check.
    core.iStat &= ~(1u << kIrqCdrom);
    writeAtIndex(controller, 1, 3, type);
    core.irqStatLatch();
    core.pendingWork |= Core::kPendingCheckInterrupts;
    return type;
}

int deliverReadyCompletion(Core& core, std::uint32_t slot, unsigned argument) {
    CdController& controller = *core.devices.cdController;
    Hle& hle = *core.devices.hle;
    if (!core.irqPendingEnabled(kIrqCdrom) ||
        controller.currentIrqType() != static_cast<std::uint8_t>(CdcResponse::dataReady)) {
        return 1;
    }
    Cd::ReadyDeliveries& deliveries = core.devices.cd->readyDeliveries;
    // A running guest handler leaves the response unacknowledged and only counted as owed, so a
    // later poll finds it again.
    if (!hle.canDispatchInterrupt(core)) {
        ++deliveries.owed;
        keplin::debug(kIrqChannel,
                      "CD data-ready owed, deferred (a guest interrupt handler is running); {} of {} delivered",
                      deliveries.delivered, seen(deliveries));
        return 1;
    }
    const unsigned callback = core.mem_r32(slot);
    if (callback == 0) {
        ++deliveries.owed;
        keplin::debug(kIrqChannel,
                      "CD data-ready owed, nothing installed: slot 0x{:08X} holds 0x{:08X} ({} of {} "
                      "delivered)",
                      slot, callback, deliveries.delivered, seen(deliveries));
        return 1;
    }
    std::array<std::uint8_t, 1> status{};
    // Acknowledged before the call so the callback runs with the interrupt already cleared; the
    // one-byte buffer keeps only the first response byte, for the log.
    acknowledgeCurrentCdResponse(core, status);
    writeCdRequest(controller, kDiscardData);
    ++deliveries.delivered;
    keplin::debug(kIrqChannel,
                  "CD data-ready -> callback 0x{:08X} (slot 0x{:08X}, controller status 0x{:02X}, a0={} a1={}); {} of "
                  "{} delivered",
                  callback, slot, status[0], argument, 0, deliveries.delivered, seen(deliveries));
    const Hle::InterruptScope scope(hle, core);
    psx::hle::enterInterruptHandlerContext(&core, hle.customExit);
    const std::array<unsigned, 2> arguments{argument, 0};
    const psx::cpu::ExecutionResult result =
        psx::cpu::dispatchGuestWithArguments(core, callback, arguments, psx::cpu::ExecutionBudget::currentTurn(core));
    return psx::cpu::completeOrPropagate(core, result) ? 2 : 3;
}

unsigned streamSectorsDue(std::uint64_t elapsedFields, bool doubleSpeed, psx::frame::DisplayFieldRate rate,
                          std::uint64_t passedSectors) {
    // Example: 60 fields at rate 60/1 and single speed allow 60*75*1/60 = 75 sectors; with 70
    // passed, 5 are due and the cap gives 3.
    const std::uint64_t perSecond = doubleSpeed ? 150 : 75;
    const std::uint64_t allowed =
        rate.numerator == 0 ? 0 : elapsedFields * perSecond * rate.denominator / rate.numerator;
    const std::uint64_t due = allowed > passedSectors ? allowed - passedSectors : 0;
    const auto capped = static_cast<unsigned>(std::min<std::uint64_t>(due, kMaxSectorsPerPump));
    return passedSectors == 0 ? std::max(capped, 1u) : capped;
}

}  // namespace psx::cd
