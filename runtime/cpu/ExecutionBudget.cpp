/*
 * Picks how much guest work one run may do: the installed budget while an unsuspendable scope has
 * set mode 1, otherwise one display field of CPU ticks, used both as the cycle limit and as the
 * host-dispatch limit.
 */
#include "cpu/ExecutionBudget.h"

#include "cpu/ExecutionControl.h"
#include "psx/core/Core.h"
#include "psx/frame/EmulatedTime.h"
#include "psx/frame/Timing.h"

namespace psx::cpu {

ExecutionBudget ExecutionBudget::currentTurn(const Core& core) {
    const ExecutionControl& control = core.executionControl();
    if (control.mode() == 1) {
        return control.budget();
    }
    const psx::frame::DisplayFieldRate rate =
        core.devices.attached() ? core.devices.timing->displayFieldRate() : psx::frame::kNtscFieldRate;
    const std::uint64_t ticks = psx::frame::displayFieldCpuTicks(1, 1, rate.milliHz());
    return {ticks, ticks};
}

ExecutionBudget ExecutionBudget::untilFieldEdge(const Core& core) {
    // The budget is cut to the next field edge only in mode 0 with devices attached; in every
    // other case one host turn is handed out.
    if (core.executionControl().mode() != 0 || !core.devices.attached()) {
        return currentTurn(core);
    }
    const std::uint64_t ticks = core.devices.timing->ticksToNextField();
    return {ticks, ticks};
}

}  // namespace psx::cpu
