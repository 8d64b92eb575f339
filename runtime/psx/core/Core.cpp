/*
 * Creates and releases the Core's owned execution objects, arms optional diagnostics, and keeps
 * the interrupt status word. raiseInterrupt and irqStatLatch set I_STAT bits and flag an interrupt
 * check as pending work. irqPendingEnabled filters the latched status through I_MASK. The
 * constructor body runs after all members exist, and attachDiagnostics relies on the dispatcher,
 * executor and catalog already being built.
 */
#include "psx/core/Core.h"

#include "cpu/ExecutionControl.h"
#include "cpu/FunctionReach.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/OverrideDifferential.h"
#include "cpu/log_channels.h"
#include "psx/cd/CdController.h"
#include "psx/config/config.h"
#include "psx/core/Sio0.h"
#include "psx/core/log_channels.h"
#include "psx/gpu/device/GpuDevice.h"

// Registers, RAM and scratchpad start zeroed (pc 0 until a program is loaded).
Core::Core(psx::game::GameRuntime& runtime)
    : runtime(runtime),
      ownerLedger(*this),
      vertexPlaces(writeRollback),
      gte(*this),
      gpu(std::make_unique<psx::gpu::GpuDevice>()) {
    executionControl_ = std::make_unique<psx::cpu::ExecutionControl>();
    // The catalog takes dispatchEpoch, a member that is already constructed when this body runs.
    imageCatalog_ = std::make_unique<psx::cpu::ImageCatalog>(dispatchEpoch);
    mipsrecExecutor_ = std::make_unique<psx::cpu::MipsrecExecutor>(*this, &psx::config::mipsrec_fallback_policy);
    nativeDispatcher_ = std::make_unique<psx::cpu::NativeDispatcher>(*this);
    // Must follow the four creations above, because it dereferences nativeDispatcher_,
    // mipsrecExecutor_ and imageCatalog_.
    attachDiagnostics();
    storeWatch.configure();
}

// Releases the owned objects in reverse order of creation. The executor, which may hold a
// FunctionReach built on the image catalog, therefore goes before the catalog it refers to.
Core::~Core() {
    nativeDispatcher_.reset();
    mipsrecExecutor_.reset();
    imageCatalog_.reset();
    executionControl_.reset();
    gpu.reset();
}

void Core::attachDiagnostics() {
    psx::cpu::OverrideDifferentialConfig differential = psx::config::override_differential_config();
    // A refused configuration is logged and nothing is armed. A configuration with no selectors is
    // also left unarmed, but without any message.
    if (differential.refusal) {
        keplin::error(psx::cpu::channel::kOverrideDiff, "REFUSED, not armed: {}", *differential.refusal);
    } else if (!differential.selectors.empty()) {
        nativeDispatcher_->attachDifferential(
            std::make_unique<psx::cpu::OverrideDifferential>(*this, std::move(differential)));
    }
    std::string reachReport = psx::config::function_reach_report_path();
    if (!reachReport.empty()) {
        mipsrecExecutor_->attachFunctionReach(
            std::make_unique<psx::cpu::FunctionReach>(*imageCatalog_, std::move(reachReport)));
    }
}

// Logs whether the raised bit is enabled in the guest's mask. For bit 3 with mask 0x008 it reports
// "enabled"; with mask 0 it reports "masked by the guest".
void Core::noteIrq(unsigned bit, unsigned stat, unsigned mask) {
    keplin::debug(psx::channel::kIrq, "IRQ{} raised -> I_STAT=0x{:03X} (mask=0x{:03X}, {})", bit, stat, mask,
                  (mask & (1u << bit)) != 0 ? "enabled" : "masked by the guest");
}

void Core::raiseInterrupt(IrqBit bit) {
    if (!devices.attached()) {
        return;
    }
    // For bit 2 this ORs 0x4 into I_STAT. The pending-work flag makes the next service point
    // between translated segments check interrupts.
    iStat |= 1u << bit;
    pendingWork |= kPendingCheckInterrupts;
    noteIrq(bit, iStat, iMask);
}

// The CD controller only sets its flag; every reader of I_STAT that must see a
// CD interrupt comes through here, which also lets SIO0 finish due transfers.
unsigned Core::irqStatLatch() {
    if (!devices.attached()) {
        return 0;
    }
    // SIO0 is serviced before the CD flag is folded in, so every read of I_STAT also gives due
    // SIO0 transfers their chance to finish.
    devices.sio0->service();
    if (devices.cdController->irqPending()) {
        // The flag is cleared as it is copied, so one CD interrupt sets its I_STAT bit and logs
        // only once.
        devices.cdController->clearIrqPending();
        iStat |= 1u << kIrqCdrom;
        pendingWork |= kPendingCheckInterrupts;
        noteIrq(kIrqCdrom, iStat, iMask);
    }
    return iStat;
}

unsigned Core::irqPendingEnabled() {
    const unsigned stat = irqStatLatch();
    // Goes through the latch, so a CD interrupt that is flagged but not yet latched still counts
    // here.
    return stat & iMask;
}

bool Core::irqPendingEnabled(IrqBit bit) { return ((irqPendingEnabled() >> bit) & 1) != 0; }
