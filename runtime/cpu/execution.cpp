/*
 * Shared plumbing for every run of guest code. Exit requests are parked in the core's
 * ExecutionControl, and only an accepted request stops the translated executor. Results either
 * pass through as a return or become that pending exit. Executed instruction counts are charged to
 * device timing, which can schedule a host turn and feeds the spin detector. Between segments,
 * servicePendingWork serves a due host turn and then interrupt polling, and can optionally check
 * that this work left the callee-saved registers untouched.
 */
#include "cpu/execution.h"

#include <algorithm>
#include <array>
#include <limits>

#include "cpu/ExecutionControl.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/SideEffectJournal.h"
#include "cpu/log_channels.h"
#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/cpu/gpr_names.h"
#include "psx/frame/Timing.h"
#include "psx/hle/Hle.h"

namespace psx::cpu {
namespace {

// When this channel is enabled, servicePendingWork snapshots the preserved registers beforehand
// and logs any that its services changed.
constinit const keplin::Channel kPollRegs{"pollregs"};

// The registers the O32 calling convention preserves across a call.
constexpr std::array<unsigned, 11> kPreservedRegisters{29, 30, 28, 16, 17, 18, 19, 20, 21, 22, 23};

void feedSpinDetector(Core& core, unsigned count) {
    // A negative configured tick window counts as zero, and runs is clamped into int32 range so
    // the narrowing cast below cannot wrap.
    const std::int64_t window = std::max<std::int64_t>(psx::config::spin_ticks(), 0);
    const std::int64_t runs = std::clamp<std::int64_t>(
        psx::config::spin_runs(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    // Whether a host turn is already pending goes to the detector as the sample's waiting flag.
    const bool waiting = (core.pendingWork & Core::kPendingHostTurn) != 0;
    const psx::platform::SpinLimits limits{static_cast<std::uint64_t>(window), static_cast<std::int32_t>(runs)};
    // A true result reports spinning code from the detector's anchor pc to the current pc, with
    // window times runs as the total it quotes.
    if (psx::platform::sampleSpinDetector(core.spinDetector, {core.pc(), waiting, count}, limits)) {
        psx::platform::spinFault(core.spinDetector.anchorPc, core.pc(),
                                 static_cast<unsigned long long>(window) * static_cast<unsigned long long>(runs));
    }
}

}  // namespace

void requestExecutionExit(Core& core, ExecutionExitReason reason) {
    requestExecutionExit(core, ExecutionResult{reason, 0, 0, ""});
}

void requestExecutionExit(Core& core, ExecutionResult result) {
    // Only a request that ExecutionControl accepts stops the executor; a rejected one changes
    // nothing here.
    if (core.executionControl().request(std::move(result))) {
        core.mipsrecExecutor().requestStop();
    }
}

bool completeOrPropagate(Core& core, ExecutionResult result) {
    if (result.returned()) {
        return true;
    }
    requestExecutionExit(core, std::move(result));
    return false;
}

bool requireGuestReturn(const ExecutionResult& result, std::string_view owner) {
    if (result.returned()) {
        return true;
    }
    keplin::error(channel::kExecutor,
                  "{} required a completed guest call, but execution exited as {} at 0x{:08X} after {} cycles: {}",
                  owner, executionExitName(result.reason), result.pc, result.cycles, result.detail);
    return false;
}

void accountGuestInstructions(Core& core, unsigned count) {
    if (!core.devices.attached()) {
        return;
    }
    // While the journal withholds guest time, no ticks advance, and neither the host-turn clock
    // nor the spin detector is fed.
    if (core.sideEffectJournal != nullptr && core.sideEffectJournal->withholdsGuestTime()) {
        return;
    }
    // Time advances before requestWhenDue, and the spin sample is taken after it, so it reads
    // pendingWork as it stands then.
    core.devices.timing->advanceGuestInstructionTicks(count);
    core.hostTurnClock.requestWhenDue(core);
    feedSpinDetector(core, count);
}

void servicePendingWork(Core& core) {
    // If the journal refuses pending work, neither the host turn nor interrupts are served, and no
    // register check runs.
    if (core.sideEffectJournal != nullptr && !core.sideEffectJournal->admitPendingWork()) {
        return;
    }
    const bool watchRegisters = kPollRegs.enabled();
    std::array<unsigned, kPreservedRegisters.size()> before{};
    if (watchRegisters) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            before[i] = core.gpr(kPreservedRegisters[i]);
        }
    }
    // The host turn is served before interrupt polling, and interrupt polling also requires
    // attached devices.
    if ((core.pendingWork & Core::kPendingHostTurn) != 0) {
        core.hostTurnClock.service(core);
    }
    if ((core.pendingWork & Core::kPendingCheckInterrupts) != 0 && core.devices.attached()) {
        core.devices.hle->irqPoll(&core);
    }
    if (!watchRegisters) {
        return;
    }
    // Each preserved register is compared with its snapshot; a difference is logged with the
    // register's name and the pc, but it is not undone.
    for (std::size_t i = 0; i < before.size(); ++i) {
        const unsigned now = core.gpr(kPreservedRegisters[i]);
        if (now != before[i]) {
            keplin::error(kPollRegs.name(), "pending-work service clobbered {} at pc=0x{:08X}: 0x{:08X} -> 0x{:08X}",
                          kGprNames[kPreservedRegisters[i]], core.pc(), before[i], now);
        }
    }
}

// Only logs the code; ending the run is left to the executor.
void handleBreak(Core&, unsigned code) { keplin::info("break", "code {}", code); }

}  // namespace psx::cpu
