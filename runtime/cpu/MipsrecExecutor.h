#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/ExecutorCounters.h"
#include "cpu/FallbackPolicy.h"
#include "cpu/StoreObserver.h"
#include "psx/core/ExecutableWriteSource.h"
#include "psx/core/GuestAddressRange.h"

class Core;

namespace psx::cpu {

class FunctionReach;

// Runs one machine's guest code through the recompiler in budgeted segments:
// each segment copies the registers in, runs translated code up to a cycle
// target, copies them out and hands the executed instructions to device
// time; between blocks it stops where the host must act (an awaited return
// address, a host service, deliverable pending work). Every run ends in an
// ExecutionResult. The recompiler state is created on the first run; at most
// eight live in one process.
class MipsrecExecutor {
public:
    MipsrecExecutor(Core& core, FallbackPolicy (*fallbackPolicy)());
    ~MipsrecExecutor();
    MipsrecExecutor(const MipsrecExecutor&) = delete;
    MipsrecExecutor& operator=(const MipsrecExecutor&) = delete;

    ExecutionResult executeWithBoundary(unsigned pc, std::optional<unsigned> stopAt, bool serveHostWork,
                                        ExecutionBudget budget);
    ExecutionResult executeFunction(unsigned pc, unsigned returnAddress, ExecutionBudget budget) {
        return executeWithBoundary(pc, returnAddress, true, budget);
    }
    ExecutionResult executeUntilExit(unsigned pc, ExecutionBudget budget) {
        return executeWithBoundary(pc, std::nullopt, true, budget);
    }

    // Ends the running segment at its next cycle check.
    void requestStop();
    void invalidate(psx::core::GuestAddressRange range, ExecutableWriteSource source);
    void invalidateAll(ExecutableWriteSource source);

    const ExecutorCounters& counters() const;

    // The registers of the guest as its code now sees them. While translated
    // code runs they live in the recompiler (Core's block is brought up to
    // date when the segment ends) and pc is the entry of the running block;
    // between runs they are Core's own.
    struct LiveRegisters {
        std::uint32_t pc = 0;
        const std::uint32_t* gpr = nullptr;  // r0-r31
    };
    LiveRegisters liveRegisters() const;
    // False only after creating the recompiler state failed.
    bool available() const;
    void attachFunctionReach(std::unique_ptr<FunctionReach> reach);

    // Has the recompiler report every execution of the stores at `pcs` to
    // `observer`, before and after the store; an empty list with no observer
    // disarms. Arming resets the report.
    StoreObserverStatus configureStoreObserver(std::span<const unsigned> pcs, StoreObserverFunction observer,
                                               void* userData);
    StoreObserverReport storeObserverReport() const;

    // The state behind the interface and the recompiler's callbacks
    // (cpu/MipsrecExecutorImpl.h).
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace psx::cpu
