/*
 * Turns each present's field cadence into a deadline on the pace clock, and can advance emulated
 * time by the same fields. deadline finishes any held show, reads the clock into the inputs and
 * calls plan, then credits the fields to Timing and GpuPerf. The wait helpers sleep until the
 * deadline it returns. next_ carries the schedule from call to call, so each deadline is built on
 * the previous deadline and not on the moment the call arrived.
 */
#include "psx/frame/FramePacer.h"

#include <cmath>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/frame/PaceClock.h"
#include "psx/frame/Timing.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::frame {
namespace {

constinit const keplin::Channel kGpu{"gpu"};
constinit const keplin::Channel kPacer{"pacer"};

}  // namespace

PacePlan FramePacer::plan(PaceInputs inputs) {
    PacePlan plan;
    // When the present is not paced, the plan still reports the last scheduled deadline, or 0
    // before the first one.
    plan.deadlineMs = next_.value_or(0.0);
    // Any present count below 2, including 0 and negative counts, is treated as a single present.
    plan.parts = inputs.presents >= 2 ? inputs.presents : 1;
    plan.quota = inputs.fields;
    if (inputs.fields <= 0) {
        plan.defaultedFields = true;
        plan.quota = 1;
    }
    plan.noRate = inputs.rateMilliHz == 0;
    if (!plan.noRate && !inputs.unpaced) {
        plan.paced = true;
        // Milliseconds per present. For example, quota 2 at 59940 mHz split into 2 parts gives 2 *
        // 1e6 / 59940 / 2 ≈ 16.683 ms.
        plan.intervalMs = plan.quota * 1'000'000.0 / inputs.rateMilliHz / plan.parts;
        // The first paced call counts from now. Later calls count from the previous deadline, so
        // the schedule steps by exact intervals.
        plan.deadlineMs = next_.value_or(inputs.nowMs) + plan.intervalMs;
        if (plan.deadlineMs > inputs.nowMs) {
            plan.sleepMs = plan.deadlineMs - inputs.nowMs;
        } else if (const double late = inputs.nowMs - plan.deadlineMs; late > plan.intervalMs) {
            // Late by more than one interval, the deadline jumps ahead by whole intervals. With
            // interval 16.68, deadline 100 and now 150, late is 50, ceil(50 / 16.68) = 3, so the
            // new deadline is 150.04 and the sleep is 0.04 ms.
            plan.deadlineMs += std::ceil(late / plan.intervalMs) * plan.intervalMs;
            plan.sleepMs = plan.deadlineMs - inputs.nowMs;
            plan.resync = true;
        }
    }
    // Each warning is given once for the life of this pacer.
    if (inputs.fields <= 0 && !warnedNoFields_) {
        warnedNoFields_ = true;
        keplin::warn(kGpu,
                     "no guest field count: pacing 1 display field per call; the title's frame driver must pass its "
                     "cadence");
    }
    if (plan.noRate && !warnedNoRate_) {
        warnedNoRate_ = true;
        keplin::warn(kGpu, "no display field rate: not pacing");
    }
    // The schedule moves only on paced plans. After a stretch of unpaced presents, the old next_
    // lies far behind now, and the next paced plan resyncs.
    if (plan.paced) {
        next_ = plan.deadlineMs;
    }
    return plan;
}

std::optional<double> FramePacer::deadline(Core& core, PaceInputs inputs, bool advance) {
    core.devices.displayPresenter->finishShow();
    inputs.nowMs = paceClock().nowMs();
    const PacePlan planned = plan(inputs);
    // Emulated time also advances on unpaced presents. It is skipped only when there is no rate to
    // convert fields into cycles.
    if (advance && !planned.noRate) {
        core.devices.timing->advanceDisplayFields(
            FieldCadence{planned.quota, static_cast<std::uint32_t>(planned.parts)}, inputs.rateMilliHz);
    }
    if (planned.paced) {
        pacedFields_ += planned.quota;
    }
    // GpuPerf is credited with this present's share even when pacing is off: quota 2 over 2 parts
    // adds 1.0 field per call.
    core.presentation.gpuPerf->addPendingFields(static_cast<double>(planned.quota) / planned.parts);
    if (!planned.paced) {
        return std::nullopt;
    }
    keplin::debug(kPacer, "interval={:.4f}ms sleep={:.4f}ms quota={} parts={} rate={}mHz{}", planned.intervalMs,
                  planned.sleepMs, planned.quota, planned.parts, inputs.rateMilliHz, planned.resync ? " RESYNC" : "");
    return planned.deadlineMs;
}

PaceInputs FramePacer::cadenceInputs(Core& core, FieldCadence cadence) const {
    // A resumed pad recording runs unpaced until it hands control to the player.
    return PaceInputs{.unpaced = psx::config::no_pacing() || (padSession_ != nullptr && padSession_->fastForwarding()),
                      .fields = cadence.fields,
                      .presents = static_cast<std::int32_t>(cadence.parts),
                      .rateMilliHz = core.devices.timing->displayFieldRate().milliHz()};
}

std::optional<double> FramePacer::subframeDeadline(Core& core, FieldCadence cadence) {
    // Advances emulated time, for presents that stand for display fields not yet counted.
    return deadline(core, cadenceInputs(core, cadence), true);
}

std::optional<double> FramePacer::presentedFieldsDeadline(Core& core, FieldCadence cadence) {
    // Plans only; emulated time is left where it is.
    return deadline(core, cadenceInputs(core, cadence), false);
}

void FramePacer::paceSubframeFields(Core& core, FieldCadence cadence) { wait(subframeDeadline(core, cadence)); }

void FramePacer::waitPresentedFields(Core& core, FieldCadence cadence) { wait(presentedFieldsDeadline(core, cadence)); }

void FramePacer::hostScreenPace(Core& core) {
    const PaceInputs inputs{
        .unpaced = psx::config::no_pacing(), .fields = 1, .presents = 1, .rateMilliHz = kNtscFieldRate.milliHz()};
    wait(deadline(core, inputs, false));
}

void FramePacer::wait(std::optional<double> deadline) {
    if (deadline) {
        sleepUntil(*deadline);
    }
}

}  // namespace psx::frame
