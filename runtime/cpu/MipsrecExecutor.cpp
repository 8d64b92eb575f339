/*
 * Runs guest code through the Mipsrec recompiler. MipsrecExecutor forwards to Impl, which owns the
 * recompiler state, a guest memory map and the callback table. Impl::run loops over segments. For
 * each segment it copies the core's registers in, executes until the budget, host turn or device
 * deadline, copies the registers back, and charges the executed instructions to device time.
 * actOnExit then reads the exit flags and ends the run or continues it after a syscall, host
 * dispatch or pending-work service. Recompiler states are counted process-wide under a mutex.
 * Counters, the store observer and invalidations are reported back through the interface.
 */
#include "cpu/MipsrecExecutor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "cpu/ExecutionControl.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutorImpl.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/SideEffectJournal.h"
#include "cpu/execution.h"
#include "cpu/executor_ledger.h"
#include "cpu/log_channels.h"
#include "cpu/native_dispatch.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/hle/kernel_syscall.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::cpu {
namespace {

// A process-wide cap on recompiler states, counted in liveMachines.
constexpr std::int32_t kMaxLiveMachines = 8;
// Keeps the cycle target, which is twice this count, within 32 bits: 2 × 0x7FFFFFFF is 0xFFFFFFFE.
constexpr std::uint64_t kMaxSegmentInstructions = 0x7FFFFFFF;
// Any of these exit flags ends the run as a plain execution fault.
constexpr std::uint32_t kFaultFlags = EXIT_FLAG_SEGFAULT | EXIT_FLAG_OUT_OF_MEMORY | EXIT_FLAG_UNKNOWN_OPCODE;

// Installs a run's boundary context for one segment and restores the one of
// the enclosing run (a host service may start nested runs).
class ActiveContext {
public:
    // Remembers the slot's earlier pointer and puts it back on exit. A host service that starts a
    // nested run therefore sees its own context, and the outer run gets its context back
    // afterwards.
    ActiveContext(MipsrecExecutor::Impl::BoundaryContext*& slot, MipsrecExecutor::Impl::BoundaryContext& context)
        : slot_(slot), previous_(slot) {
        slot = &context;
    }
    ~ActiveContext() { slot_ = previous_; }
    ActiveContext(const ActiveContext&) = delete;
    ActiveContext& operator=(const ActiveContext&) = delete;

private:
    MipsrecExecutor::Impl::BoundaryContext*& slot_;
    MipsrecExecutor::Impl::BoundaryContext* previous_;
};

class InsideTranslatedCode {
public:
    // While this is set, run() treats any new call as re-entry and aborts.
    explicit InsideTranslatedCode(bool& flag) : flag_(flag) { flag_ = true; }
    ~InsideTranslatedCode() { flag_ = false; }
    InsideTranslatedCode(const InsideTranslatedCode&) = delete;
    InsideTranslatedCode& operator=(const InsideTranslatedCode&) = delete;

private:
    bool& flag_;
};

ExecutionResult result(ExecutionExitReason reason, std::uint32_t pc, std::uint64_t cycles, std::string detail) {
    return {reason, pc, cycles, std::move(detail)};
}

}  // namespace

std::mutex MipsrecExecutor::Impl::lifecycleMutex_;
std::atomic<std::int32_t> MipsrecExecutor::Impl::liveMachines{0};

MipsrecExecutor::Impl::Impl(Core& core, FallbackPolicy (*fallbackPolicy)())
    : core(core), bios(std::make_unique<unsigned char[]>(kBiosBytes)), fallbackPolicy(fallbackPolicy) {
    // Each callback gets this Impl as its opaque pointer, so the static callbacks can reach the
    // core and counters.
    ops.cop2_transfer = &cop2Transfer;
    ops.cop2_operation = &cop2Operation;
    ops.enable_ram = &enableRam;
    ops.block_boundary = &blockBoundary;
    ops.boundary_opaque = this;
    ops.fallback_admission = &fallbackAdmission;
    ops.admission_opaque = this;
    ops.context = this;

    // RAM at 0 and the scratchpad are backed by the core's own arrays and use the memory ops. The
    // BIOS is backed by a private buffer with no ops. The device registers at 0x1F801000 have no
    // backing and are reached only through the ops.
    map[MAP_RAM] = {0x00000000, static_cast<std::uint32_t>(Core::kRamBytes), core.ram.data(), &kMemoryOps, nullptr};
    map[MAP_BIOS] = {0x1FC00000, static_cast<std::uint32_t>(kBiosBytes), bios.get(), nullptr, nullptr};
    map[MAP_SCRATCHPAD] = {Core::kScratchpadBase, static_cast<std::uint32_t>(Core::kScratchpadBytes),
                           core.scratchpad.data(), &kMemoryOps, nullptr};
    map[MAP_DEVICE_REGISTERS] = {0x1F801000, 0x2000, nullptr, &kMemoryOps, nullptr};
    // Three RAM mirrors at 0x00200000, 0x00400000 and 0x00600000, each with no storage of its own
    // and a pointer to the RAM entry.
    for (std::uint32_t mirror = 0; mirror < 3; ++mirror) {
        map[MAP_RAM_MIRROR_1 + mirror] = {0x00200000u * (mirror + 1), static_cast<std::uint32_t>(Core::kRamBytes),
                                          nullptr, nullptr, &map[MAP_RAM]};
    }
}

MipsrecExecutor::Impl::~Impl() {
    // The shutdown ledger is logged as a warning if any block fell back to the interpreter or was
    // refused a fallback.
    const bool fellBack = counters.fallbackCalls != 0 || counters.refusedCalls != 0;
    logLedger(counters, "shutdown", fellBack ? keplin::Level::warn : keplin::Level::info);
    reportStoreObserver(storeObserver);
    destroyState();
    functionReach.reset();
}

// ---- lifecycle ------------------------------------------------------------

bool MipsrecExecutor::Impl::ensureInitialized() {
    // The mutex serialises creation and destruction against the process-wide count.
    std::lock_guard lock(lifecycleMutex_);
    if (state != nullptr) {
        return true;
    }
    // Only one creation is attempted. After a failure every later call returns false at once, and
    // available() reports false.
    if (creationAttempted) {
        return false;
    }
    creationAttempted = true;
    // Reserves a slot before checking it, and gives it back on refusal or on a failed init. With 8
    // machines live, before is 8, so the call is refused.
    const std::int32_t before = liveMachines.fetch_add(1);
    if (before >= kMaxLiveMachines) {
        liveMachines.fetch_sub(1);
        keplin::error(channel::kExecutor,
                      "refusing to initialize a {}. Mipsrec machine in one process ({} already live)", before + 1,
                      before);
        return false;
    }
    state = mipsrec_init("orvanta", map.data(), map.size(), &ops);
    if (state == nullptr) {
        liveMachines.fetch_sub(1);
        keplin::error(channel::kExecutor, "Mipsrec initialization failed");
        return false;
    }
    // Lets the watchdog read the current block pc and the recompiler's registers. destroyState
    // removes the watch before the state is freed.
    psx::platform::Watchdog::watchGuest(&currentBlockPc, mipsrec_get_registers(state)->gpr);
    return true;
}

// The null check runs before the lock, so destroying a machine that was never created never takes
// the mutex.
void MipsrecExecutor::Impl::destroyState() {
    if (state == nullptr) {
        return;
    }
    std::lock_guard lock(lifecycleMutex_);
    psx::platform::Watchdog::forgetGuest(&currentBlockPc);
    mipsrec_destroy(state);
    state = nullptr;
    liveMachines.fetch_sub(1);
}

// ---- the run loop -----------------------------------------------------------

[[noreturn]] void MipsrecExecutor::Impl::reentered(std::uint32_t pc) const {
    keplin::fatal(channel::kExecutor,
                  "a guest run at 0x{:08X} was started from inside translated code (block 0x{:08X}); the "
                  "recompiler is not re-entrant",
                  pc, static_cast<std::uint32_t>(currentBlockPc));
}

ExecutionResult MipsrecExecutor::Impl::fault(std::uint32_t pc, std::uint64_t cycles, std::string detail) {
    ++counters.faults;
    return result(ExecutionExitReason::fault, pc, cycles, std::move(detail));
}

ExecutionResult MipsrecExecutor::Impl::run(std::uint32_t pc, std::optional<std::uint32_t> stopAt, bool serveHostWork,
                                           ExecutionBudget budget) {
    // Re-entry is checked first, before any counter changes.
    if (insideTranslatedCode) {
        reentered(pc);
    }
    ++counters.calls;
    if (!ensureInitialized()) {
        return fault(pc, 0, "Mipsrec initialization failed");
    }
    // The policy is read again on each run. Its raw value is recorded in the counters even when it
    // is invalid.
    const FallbackPolicy policy = fallbackPolicy();
    counters.maxBlocksPerExecution = policy.raw;
    if (!policy.valid) {
        ExecutionResult invalid =
            fault(pc, 0,
                  fmt::format("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT={} is invalid; expected a non-negative integer",
                              policy.raw));
        logLedger(counters, "invalid-policy", keplin::Level::error);
        return invalid;
    }
    BoundaryContext context;
    context.stopAt = stopAt;
    context.serveHostWork = serveHostWork;
    context.policy = policy;
    // A zero cycle budget returns before any segment runs, but only after initialization and the
    // policy check, and after the call was counted.
    if (budget.cycles == 0) {
        return result(ExecutionExitReason::budget_exhausted, pc, 0, "cycle budget exhausted");
    }

    std::uint64_t cycles = 0;
    std::uint64_t dispatches = 0;
    for (;;) {
        const std::uint32_t segmentStart = pc;
        // Counts are read before and after each segment; their difference is the number of guest
        // instructions that segment ran.
        const InstructionCounts start = instructionCounts();
        pc = runSegment(context, pc, segmentAllowance(budget.cycles - cycles));
        copyStatistics();
        const InstructionCounts now = instructionCounts();
        // Splits the segment's instructions between translated and interpreted execution, for the
        // observer's report.
        if (storeObserver.armed) {
            storeObserver.jitInstructions += now.compiled - start.compiled;
            storeObserver.fallbackInstructions += now.interpreted - start.interpreted;
        }
        const std::uint64_t executed = now.total() - start.total();
        accountSegment(executed);
        // cycles counts guest instructions, not the recompiler's two cycles per instruction.
        cycles += executed;
        if (std::optional<ExecutionResult> end = actOnExit(context, pc, cycles, dispatches, budget, segmentStart)) {
            return std::move(*end);
        }
        // Ending here, rather than in actOnExit, skips the budget-exit bookkeeping in
        // recordBudgetExit.
        if (cycles >= budget.cycles) {
            return result(ExecutionExitReason::budget_exhausted, pc, cycles, "cycle budget exhausted");
        }
    }
}

MipsrecExecutor::Impl::InstructionCounts MipsrecExecutor::Impl::instructionCounts() const {
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(state);
    return {stats->compiled_instructions, stats->interpreted_instructions};
}

std::uint64_t MipsrecExecutor::Impl::executedInstructions() const { return instructionCounts().total(); }

// A segment runs no further than the budget left, the next host turn and the
// next device deadline.
std::uint64_t MipsrecExecutor::Impl::segmentAllowance(std::uint64_t remaining) const {
    // Zeros are skipped, so a turn already due or a device event due now does not shrink the
    // segment. With 1000 remaining, a turn in 300 and an event at 0, the allowance is 300.
    std::uint64_t allowance = remaining;
    if (!core.devices.attached()) {
        return allowance;
    }
    if (const std::uint64_t turn = core.hostTurnClock.ticksUntilDue(core); turn != 0) {
        allowance = std::min(allowance, turn);
    }
    if (const std::optional<std::uint64_t> event = core.devices.timing->ticksUntilDeviceEvent(); event && *event != 0) {
        allowance = std::min(allowance, *event);
    }
    return allowance;
}

std::uint32_t MipsrecExecutor::Impl::runSegment(BoundaryContext& context, std::uint32_t pc, std::uint64_t allowance) {
    // Clears the stop left by the previous segment, so that actOnExit only sees a stop the
    // blockBoundary callback set during this one.
    context.stopKind = BoundaryStop::none;
    context.stopPc = 0;
    copyCoreToMipsrec();
    // The cycle count restarts at 0 for each segment, and the ledger records the instruction total
    // at the start so memory callbacks can charge time during the segment. The cycle target is
    // twice the allowance, capped at kMaxSegmentInstructions.
    mipsrec_reset_cycle_count(state, 0);
    clockLedger.beginSegment(executedInstructions());
    // The recompiler charges two cycles per guest instruction.
    const auto target = static_cast<std::uint32_t>(2 * std::min(allowance, kMaxSegmentInstructions));
    {
        // All three scopes end before the registers are copied back, including when execution
        // throws.
        ActiveContext installed(active, context);
        SideEffectJournal::TranslatedExecutionScope translated(core);
        InsideTranslatedCode inside(insideTranslatedCode);
        pc = mipsrec_execute(state, pc, target);
    }
    // Until this copy, core.registers still holds the values from before the segment.
    copyMipsrecToCore(pc);
    if (core.sideEffectJournal != nullptr) {
        core.sideEffectJournal->stopDeferredDiscardedRun();
    }
    return pc;
}

void MipsrecExecutor::Impl::copyStatistics() {
    // Assigns the recompiler's running totals rather than adding to them, so the counters always
    // show the state's lifetime figures.
    const mipsrec_execution_stats& s = *mipsrec_get_execution_stats(state);
    ExecutorCounters& c = counters;
    c.translatedBlocks = s.blocks_compiled;
    c.executedBlocks = s.compiled_entries;
    c.executedInstructions = s.compiled_instructions + s.interpreted_instructions;
    c.cacheHits = s.fast_dispatches;
    c.cacheMisses = s.slow_lookups;
    c.mipsrecCalls = s.invalidation_calls;
    c.wordsExamined = s.invalidation_words;
    c.guardedCalls = s.guarded_invalidations;
    c.blockScans = s.invalidation_block_scans;
    c.revokedBlocks = s.revoked_blocks;
    c.fallbackCalls = s.fallbacks;
    c.fallbackInstructions = s.interpreted_instructions;
    c.refusedCalls = s.refused_fallbacks;
    c.compilationFailed = s.fallbacks_by_reason[FALLBACK_JIT_COMPILE_FAILURE];
    c.selfModifyingCode = s.fallbacks_by_reason[FALLBACK_SELF_MODIFYING_CODE];
    c.unsupportedBlock = s.fallbacks_by_reason[FALLBACK_UNSUPPORTED_CONTROL_FLOW];
    c.loadDelayHazard = s.fallbacks_by_reason[FALLBACK_LOAD_DELAY_HAZARD];
    c.unsafeInstructionFetch = s.fallbacks_by_reason[FALLBACK_UNSAFE_FETCH];
    c.refusedCompilationFailed = s.refused_by_reason[FALLBACK_JIT_COMPILE_FAILURE];
    c.refusedSelfModifyingCode = s.refused_by_reason[FALLBACK_SELF_MODIFYING_CODE];
    c.refusedUnsupportedBlock = s.refused_by_reason[FALLBACK_UNSUPPORTED_CONTROL_FLOW];
    c.refusedLoadDelayHazard = s.refused_by_reason[FALLBACK_LOAD_DELAY_HAZARD];
    c.refusedUnsafeInstructionFetch = s.refused_by_reason[FALLBACK_UNSAFE_FETCH];
}

// What memory callbacks have not already handed to device time, then a
// picture whose wall-clock time has come.
void MipsrecExecutor::Impl::accountSegment(std::uint64_t executed) {
    if (!core.devices.attached()) {
        return;
    }
    // Charges only what memory callbacks did not already hand to device time. It does so in chunks
    // of at most 0xFFFFFFFF, because accountGuestInstructions takes an unsigned: 5,000,000,000
    // goes as 4,294,967,295 and then 705,032,705.
    for (std::uint64_t left = clockLedger.uncommitted(executed); left != 0;) {
        const auto piece = static_cast<unsigned>(std::min<std::uint64_t>(left, 0xFFFFFFFF));
        accountGuestInstructions(core, piece);
        left -= piece;
    }
    core.devices.displayPresenter->showIfDue();
}

bool MipsrecExecutor::Impl::pendingWorkDeliverable() const {
    // Pending work is held back while a native function runs or when no devices are attached.
    return core.devices.attached() && core.nativeFunction == 0 && core.pendingWork != 0;
}

std::optional<ExecutionResult> MipsrecExecutor::Impl::servicePendingWorkAt(BoundaryContext& context,
                                                                           std::uint64_t cycles) {
    // After service, an execution-control request ends the run first. A run that does not serve
    // host work then returns so its caller can act.
    servicePendingWork(core);
    if (std::optional<ExecutionResult> exit = core.executionControl().consume(core.pc(), cycles)) {
        return exit;
    }
    if (!context.serveHostWork) {
        return result(ExecutionExitReason::host_service, core.pc(), cycles, "pending work");
    }
    // Records whether work is still pending after service.
    context.skipPendingWorkOnce = core.pendingWork != 0;
    return std::nullopt;
}

void MipsrecExecutor::Impl::recordBudgetExit(std::uint32_t pc) {
    ++counters.budgetExits;
    // Budget exits are counted by whether the resume pc falls inside an active code image; only
    // the outside case is logged.
    if (core.imageCatalog().resolve(pc)) {
        ++counters.pcInCodeImage;
        return;
    }
    ++counters.pcOutsideCodeImage;
    keplin::error("mipsrec",
                  "budget exit reported resume pc 0x{:08X}, which is NOT in any loaded code image; guest execution "
                  "will resume there. {} of {} budget exit(s) so far reported a pc outside every code image",
                  pc, counters.pcOutsideCodeImage, counters.budgetExits);
}

std::optional<ExecutionResult> MipsrecExecutor::Impl::dispatchHostService(BoundaryContext& context, std::uint32_t& pc,
                                                                          std::uint64_t cycles,
                                                                          std::uint64_t& dispatches,
                                                                          const ExecutionBudget& budget,
                                                                          std::uint32_t segmentStart) {
    const std::uint32_t stopPc = context.stopPc;
    // A stop beyond the host-dispatch budget ends the run at the dispatch target before any
    // service is called.
    if (dispatches >= budget.hostDispatches) {
        recordBudgetExit(stopPc);
        return result(ExecutionExitReason::budget_exhausted, stopPc, cycles, "host dispatch budget exhausted");
    }
    ++counters.hostDispatches;
    ExecutionResult served = dispatchGuestHostService(core, stopPc);
    // The dispatch's own cycles are added to this run's total so far.
    served.cycles += cycles;
    if (served.returned()) {
        ++dispatches;
        // A service that returned resumes the guest at the pc it reports.
        pc = served.pc;
        return std::nullopt;
    }
    // Any other outcome ends the run. A fault is also counted and logged with the start pc of the
    // segment that produced the target.
    if (served.reason == ExecutionExitReason::fault) {
        ++counters.faults;
        keplin::error(channel::kExecutor,
                      "host dispatch to 0x{:08X} FAILED ({}); the block that produced this target began at 0x{:08X}",
                      stopPc, served.detail, segmentStart);
    }
    return served;
}

std::optional<ExecutionResult> MipsrecExecutor::Impl::actOnExit(BoundaryContext& context, std::uint32_t& pc,
                                                                std::uint64_t cycles, std::uint64_t& dispatches,
                                                                const ExecutionBudget& budget,
                                                                std::uint32_t segmentStart) {
    // The checks run in a fixed order: a refused fallback, an observer rejection, an
    // execution-control request, faults, delay-slot exceptions, syscall, break, boundary stops, an
    // interrupt check, the cycle budget, and finally deliverable pending work. An earlier match
    // hides any later flag.
    const std::uint32_t flags = mipsrec_exit_flags(state);
    ExecutionControl& control = core.executionControl();
    if (flags & EXIT_FLAG_FALLBACK_REFUSED) {
        // Reports the pc and reason the admission callback recorded in the context, not the
        // segment's exit pc.
        ExecutionResult refused =
            fault(context.refusedPc, cycles,
                  fmt::format("Mipsrec fallback refused before interpreter execution: reason={}, admitted_blocks={}, "
                              "limit={}",
                              mipsrec_fallback_reason_name(context.refusedReason), context.admittedBlocks,
                              context.policy.limit));
        logLedger(counters, "threshold-exceeded", keplin::Level::error);
        return refused;
    }
    if (flags & EXIT_FLAG_OBSERVER_UNSUPPORTED) {
        return fault(pc, cycles, "Mipsrec selected-store observer rejected unsupported translated PC");
    }
    // A pending control request takes precedence over the fault flags.
    if (control.pending()) {
        return control.consume(core.pc(), cycles);
    }
    if (flags & kFaultFlags) {
        return fault(pc, cycles, "Mipsrec execution fault");
    }
    if (flags & EXIT_FLAG_DELAY_SLOT_EXCEPTION) {
        return fault(pc, cycles, "delay-slot exception continuation is unsupported");
    }
    if (flags & EXIT_FLAG_SYSCALL) {
        const SyscallOutcome outcome = handleSyscall(core, pc);
        if (outcome != SyscallOutcome::served) {
            return fault(pc, cycles,
                         outcome == SyscallOutcome::unsupported_selector ? "unsupported syscall selector"
                                                                         : "syscall without game context");
        }
        // Both the core pc and the loop's pc step past the syscall instruction. A run that does
        // not serve host work returns here at the next instruction.
        core.pc() = pc + 4;
        if (!context.serveHostWork) {
            return result(ExecutionExitReason::interrupt_or_exception, pc + 4, cycles, "syscall");
        }
        pc += 4;
        return std::nullopt;
    }
    if (flags & EXIT_FLAG_BREAK) {
        // Bits 6 through 25 of the break instruction hold its 20-bit code. A break always ends the
        // run, even one that serves host work.
        handleBreak(core, (core.mem_r32(pc) >> 6) & 0xFFFFF);
        core.pc() = pc + 4;
        return result(ExecutionExitReason::host_service, pc + 4, cycles, "break");
    }
    // stopKind is set by the block-boundary callback during the segment. A stop flag with no kind
    // is reported as a fault.
    if (flags & EXIT_FLAG_BOUNDARY_STOP) {
        switch (context.stopKind) {
            case BoundaryStop::guest_return:
                return result(ExecutionExitReason::guest_return, context.stopPc, cycles, "");
            case BoundaryStop::host_dispatch:
                return dispatchHostService(context, pc, cycles, dispatches, budget, segmentStart);
            case BoundaryStop::pending_work:
                if (std::optional<ExecutionResult> end = servicePendingWorkAt(context, cycles)) {
                    return end;
                }
                // Resumes at the core's pc, because servicing may have moved it.
                pc = core.pc();
                return std::nullopt;
            case BoundaryStop::none:
                return fault(pc, cycles, "unclassified Mipsrec boundary stop");
        }
    }
    // This flag is set by requestStop. Pending work is serviced only when devices are attached,
    // but the control and host-work checks run either way.
    if (flags & EXIT_FLAG_CHECK_INTERRUPT) {
        if (core.devices.attached()) {
            servicePendingWork(core);
        }
        if (control.pending()) {
            return control.consume(core.pc(), cycles);
        }
        if (!context.serveHostWork) {
            return result(ExecutionExitReason::host_service, pc, cycles, "pending work");
        }
        pc = core.pc();
        return std::nullopt;
    }
    if (cycles >= budget.cycles) {
        recordBudgetExit(pc);
        return result(ExecutionExitReason::budget_exhausted, pc, cycles, "cycle budget exhausted");
    }
    // With no exit flag set, pending work is still delivered between segments when it is
    // deliverable.
    if (pendingWorkDeliverable()) {
        if (std::optional<ExecutionResult> end = servicePendingWorkAt(context, cycles)) {
            return end;
        }
        pc = core.pc();
    }
    return std::nullopt;
}

// ---- the interface ----------------------------------------------------------

MipsrecExecutor::MipsrecExecutor(Core& core, FallbackPolicy (*fallbackPolicy)())
    : impl_(std::make_unique<Impl>(core, fallbackPolicy)) {}

MipsrecExecutor::~MipsrecExecutor() = default;

ExecutionResult MipsrecExecutor::executeWithBoundary(unsigned pc, std::optional<unsigned> stopAt, bool serveHostWork,
                                                     ExecutionBudget budget) {
    return impl_->run(pc, stopAt, serveHostWork, budget);
}

void MipsrecExecutor::requestStop() {
    // Does nothing before a recompiler state exists. Otherwise it raises the check-interrupt exit
    // flag, which actOnExit handles by servicing pending work.
    if (impl_->state != nullptr) {
        mipsrec_set_exit_flags(impl_->state, EXIT_FLAG_CHECK_INTERRUPT);
    }
}

void MipsrecExecutor::invalidate(psx::core::GuestAddressRange range, ExecutableWriteSource source) {
    ExecutorCounters& c = impl_->counters;
    // The counters record every request, even those that reach no state or have an empty range.
    // The recompiler takes a start address and a length.
    ++c.invalidations;
    ++c.invalidationsBySource[static_cast<std::size_t>(source)];
    if (impl_->state != nullptr && !range.empty()) {
        mipsrec_invalidate(impl_->state, range.begin, range.end - range.begin);
    }
}

void MipsrecExecutor::invalidateAll(ExecutableWriteSource source) {
    ExecutorCounters& c = impl_->counters;
    ++c.invalidations;
    ++c.invalidationsBySource[static_cast<std::size_t>(source)];
    if (impl_->state != nullptr) {
        mipsrec_invalidate_all(impl_->state);
    }
}

const ExecutorCounters& MipsrecExecutor::counters() const { return impl_->counters; }

MipsrecExecutor::LiveRegisters MipsrecExecutor::liveRegisters() const {
    // While translated code runs, core.registers is stale until the segment ends, so the
    // recompiler's registers and the current block pc are returned instead.
    if (impl_->insideTranslatedCode) {
        return {impl_->currentBlockPc, mipsrec_get_registers(impl_->state)->gpr};
    }
    return {impl_->core.pc(), impl_->core.registers.data()};
}

// True before the first creation attempt and while a state exists; false only after a failed
// attempt.
bool MipsrecExecutor::available() const { return impl_->state != nullptr || !impl_->creationAttempted; }

void MipsrecExecutor::attachFunctionReach(std::unique_ptr<FunctionReach> reach) {
    impl_->functionReach = std::move(reach);
}

StoreObserverStatus MipsrecExecutor::configureStoreObserver(std::span<const unsigned> pcs,
                                                            StoreObserverFunction observer, void* userData) {
    // Empty pcs with a null observer and null data disarm the observer. Empty pcs paired with an
    // observer or data are rejected.
    if (pcs.empty() && (observer != nullptr || userData != nullptr)) {
        return StoreObserverStatus::invalid_arguments;
    }
    if (!impl_->ensureInitialized()) {
        return StoreObserverStatus::no_recompiler_state;
    }
    const bool arming = observer != nullptr;
    const int result =
        mipsrec_set_store_observer(impl_->state, pcs.empty() ? nullptr : pcs.data(), pcs.size(),
                                   arming ? &Impl::observeStore : nullptr, arming ? impl_.get() : nullptr);
    // The recompiler's error codes map to statuses. Any other nonzero result counts as a failure
    // and leaves the report unchanged.
    if (result == -EINVAL) {
        return StoreObserverStatus::invalid_arguments;
    }
    if (result == -EBUSY) {
        return StoreObserverStatus::busy;
    }
    if (result != 0) {
        return StoreObserverStatus::other_failure;
    }
    StoreObserverReport& report = impl_->storeObserver;
    if (pcs.empty()) {
        report.armed = false;
        impl_->storeObserverFunction = nullptr;
        impl_->storeObserverData = nullptr;
        return StoreObserverStatus::done;
    }
    // Arming clears the earlier report. count keeps the full number of pcs, but only the first
    // kMaxObservedStoreTargets get entries.
    report = {};
    report.count = pcs.size();
    report.armed = true;
    for (std::size_t i = 0; i < std::min(pcs.size(), kMaxObservedStoreTargets); ++i) {
        report.entries[i].pc = pcs[i];
    }
    impl_->storeObserverFunction = observer;
    impl_->storeObserverData = userData;
    return StoreObserverStatus::done;
}

StoreObserverReport MipsrecExecutor::storeObserverReport() const { return impl_->storeObserver; }

void MipsrecExecutor::Impl::observeStore(const mipsrec_registers* registers, std::uint32_t pc,
                                         mipsrec_store_observer_phase phase, std::uint32_t cycle, void* opaque) {
    Impl& self = *static_cast<Impl*>(opaque);
    StoreObserverReport& report = self.storeObserver;
    // Only pcs that have an entry can match; a store at any other observed pc just increments
    // unmatched.
    const auto entries = std::span(report.entries).first(std::min<std::size_t>(report.count, kMaxObservedStoreTargets));
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [pc](const StoreObserverEntry& candidate) { return candidate.pc == pc; });
    if (entry == entries.end()) {
        ++report.unmatched;
        return;
    }
    const std::uint32_t instruction = self.core.mem_r32(pc);
    StoreSite site;
    // Decodes the store's encoding: the base register from bits 21–25, the value register from
    // bits 16–20, and a signed 16-bit offset. With offset 0xFFFC and base 0x80010000 the address
    // is 0x8000FFFC.
    site.baseRegister = (instruction >> 21) & 31;
    site.valueRegister = (instruction >> 16) & 31;
    site.offset = static_cast<std::int16_t>(instruction & 0xFFFF);
    site.address = registers->gpr[site.baseRegister] + static_cast<std::uint32_t>(site.offset);
    site.value = registers->gpr[site.valueRegister];
    site.valid = true;
    const bool after = phase == STORE_OBSERVER_AFTER;
    // The after phase only counts. The before phase keeps the first site, shifts last into
    // previous, and counts each change of address between consecutive stores.
    if (after) {
        ++entry->after;
    } else {
        ++entry->before;
        if (entry->last.valid && entry->last.address != site.address) {
            ++entry->addressChanges;
        }
        if (!entry->last.valid) {
            entry->first = site;
        }
        entry->previous = entry->last;
        entry->last = site;
    }
    const StoreObservation observation{
        pc, after, cycle, instruction, site, registers->gpr, registers->cp0, registers->cp2d, registers->cp2c};
    ++report.observations;
    // The user's function sees every matched observation, in both phases, after the report has
    // been updated.
    if (self.storeObserverFunction != nullptr) {
        self.storeObserverFunction(observation, self.storeObserverData);
    }
}

}  // namespace psx::cpu
