/*
 * Holds everything behind MipsrecExecutor: the recompiler state with its memory map and BIOS
 * buffer, the run loop, and the static callbacks the recompiler calls for block boundaries,
 * fallback admission, guest memory access and COP2 instructions. The static callbacks find their
 * executor through of(state). A run goes from run through runSegment, and then to actOnExit,
 * dispatchHostService or servicePendingWorkAt, with `active` pointing at the BoundaryContext of
 * the call in progress. The lifecycle mutex and live-machine count are static, so every executor
 * in the process shares them.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/ExecutorCounters.h"
#include "cpu/FallbackPolicy.h"
#include "cpu/FunctionReach.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/SegmentClockLedger.h"
#include "mipsrec/mipsrec.h"

class Core;

namespace psx::cpu {

struct MipsrecExecutor::Impl {
    // The length of `map`, the memory map table the recompiler is given.
    static constexpr std::size_t kMapEntries = 18;
    // 512 * 1024 = 524288 bytes.
    static constexpr std::size_t kBiosBytes = 512 * 1024;

    // Why the block-boundary callback stopped a segment.
    enum class BoundaryStop : std::uint8_t {
        none = 0,           // the segment ran on: the cycle target or an exit flag ended it
        guest_return = 1,   // reached the awaited return address
        host_dispatch = 2,  // the next block is a host service or lies in no code image
        pending_work = 3,   // interrupts or host turns are due and deliverable here
    };

    // One call of executeWithBoundary: what its segments stop for and why the
    // block-boundary callback stopped the last one.
    struct BoundaryContext {
        // Empty when no return address is awaited: executeUntilExit passes nullopt, and
        // executeFunction passes its returnAddress.
        std::optional<std::uint32_t> stopAt;
        bool serveHostWork = true;
        bool skipPendingWorkOnce = false;
        BoundaryStop stopKind = BoundaryStop::none;
        std::uint32_t stopPc = 0;
        FallbackPolicy policy;
        std::uint64_t admittedBlocks = 0;
        std::uint32_t refusedPc = 0;
        std::uint32_t refusedReason = 0;
    };

    // Guest instructions run so far, as compiled code and by the interpreter.
    struct InstructionCounts {
        std::uint64_t compiled = 0;
        std::uint64_t interpreted = 0;

        // Example: 1000 compiled plus 200 interpreted gives 1200.
        std::uint64_t total() const { return compiled + interpreted; }
    };

    Impl(Core& core, FallbackPolicy (*fallbackPolicy)());
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Lifecycle.
    bool ensureInitialized();
    void destroyState();

    // The run loop.
    ExecutionResult run(std::uint32_t pc, std::optional<std::uint32_t> stopAt, bool serveHostWork,
                        ExecutionBudget budget);
    std::uint32_t runSegment(BoundaryContext& context, std::uint32_t pc, std::uint64_t allowance);
    std::optional<ExecutionResult> actOnExit(BoundaryContext& context, std::uint32_t& pc, std::uint64_t cycles,
                                             std::uint64_t& dispatches, const ExecutionBudget& budget,
                                             std::uint32_t segmentStart);
    std::optional<ExecutionResult> dispatchHostService(BoundaryContext& context, std::uint32_t& pc,
                                                       std::uint64_t cycles, std::uint64_t& dispatches,
                                                       const ExecutionBudget& budget, std::uint32_t segmentStart);
    std::optional<ExecutionResult> servicePendingWorkAt(BoundaryContext& context, std::uint64_t cycles);
    ExecutionResult fault(std::uint32_t pc, std::uint64_t cycles, std::string detail);
    void recordBudgetExit(std::uint32_t pc);
    bool pendingWorkDeliverable() const;
    std::uint64_t segmentAllowance(std::uint64_t remaining) const;
    InstructionCounts instructionCounts() const;
    std::uint64_t executedInstructions() const;
    void copyStatistics();
    void accountSegment(std::uint64_t executed);
    // Never returns; it is paired with insideTranslatedCode because mipsrec_execute is not
    // re-entrant.
    [[noreturn]] void reentered(std::uint32_t pc) const;

    // Callbacks of the recompiler (the executor's side of every block, every
    // guest memory access and every COP2 instruction).
    static Impl& of(mipsrec_state* state);
    // Decides at each block whether the segment goes on; a stop is recorded in the active
    // BoundaryContext as a BoundaryStop with its pc.
    static int blockBoundary(mipsrec_state* state, std::uint32_t pc, std::uint32_t* nextPc, void* opaque);
    static int fallbackAdmission(mipsrec_state* state, const mipsrec_fallback_event* event, void* opaque);
    static void enableRam(mipsrec_state* state, bool enable);
    static void observeStore(const mipsrec_registers* registers, std::uint32_t pc, mipsrec_store_observer_phase phase,
                             std::uint32_t cycle, void* opaque);
    static void cop2Transfer(mipsrec_state* state, std::uint32_t instruction, std::uint32_t value);
    static void cop2Operation(mipsrec_state* state, std::uint32_t instruction);
    static void storeByte(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address,
                          std::uint8_t value);
    static void storeHalf(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address,
                          std::uint16_t value);
    static void storeWord(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address,
                          std::uint32_t value);
    static void storeUnalignedWord(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address,
                                   std::uint32_t value);
    static std::uint8_t loadByte(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address);
    static std::uint16_t loadHalf(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address);
    static std::uint32_t loadWord(mipsrec_state* state, std::uint32_t instruction, void* host, std::uint32_t address);
    // The load and store callbacks above, gathered into the table the recompiler uses for guest
    // memory access.
    static const mipsrec_map_callbacks kMemoryOps;

    // Never returns.
    [[noreturn]] static void outsideExecute();
    void commitDeviceClock(std::uint32_t address);
    void feedWriterLatch(std::uint32_t pc);
    // Registers are copied into the recompiler before a segment and back into Core after it; the
    // pc passed to the reverse copy becomes Core's pc.
    void copyCoreToMipsrec();
    void copyMipsrecToCore(std::uint32_t pc);
    void importGteRegisters();
    void exportGteRegisters();
    void storedPlace(std::uint32_t instruction, std::uint32_t address, std::uint32_t value);
    void loadedPlace(std::uint32_t instruction, std::uint32_t address, std::uint32_t value);
    void placeFromTransfer(std::uint32_t instruction, std::uint32_t value);

    Core& core;
    mipsrec_ops ops{};
    std::unique_ptr<unsigned char[]> bios;
    std::array<mipsrec_mem_map, kMapEntries> map{};
    mipsrec_state* state = nullptr;
    // The entry pc of the block now running, reported as LiveRegisters::pc while translated code
    // runs.
    volatile unsigned currentBlockPc = 0;
    // Needed alongside `state` because a null state alone cannot tell "never tried" from "creation
    // failed", and available() must be false only in the second case.
    bool creationAttempted = false;
    FallbackPolicy (*fallbackPolicy)();
    // Starts null; the static callbacks reach the current executeWithBoundary call's stop rules
    // through it.
    BoundaryContext* active = nullptr;
    ExecutorCounters counters;
    // Takes each segment's executed instructions to device time.
    SegmentClockLedger clockLedger;
    std::unique_ptr<FunctionReach> functionReach;
    StoreObserverReport storeObserver;
    StoreObserverFunction storeObserverFunction = nullptr;
    void* storeObserverData = nullptr;
    bool insideTranslatedCode = false;  // mipsrec_execute is not re-entrant

    // Static, so creation and destruction of recompiler state is serialized across all executors
    // in the process.
    static std::mutex lifecycleMutex_;
    // The number of machines whose recompiler state is live, shared process-wide.
    static std::atomic<std::int32_t> liveMachines;
};

}  // namespace psx::cpu
