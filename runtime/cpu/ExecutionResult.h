#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace psx::cpu {

// Why a run of guest code stopped.
enum class ExecutionExitReason : std::uint8_t {
    guest_return = 0,            // reached the awaited return address, or a host service returned like a leaf
    budget_exhausted = 1,        // cycle or host-dispatch budget spent; resumable at pc
    host_service = 2,            // stopped for the host: BREAK, pending work, an exit native code asked for
    interrupt_or_exception = 3,  // a SYSCALL was served and the caller asked not to go on past it
    frame_boundary = 4,          // native code ended the run at a frame boundary
    cooperative_yield = 5,       // native code gave up the rest of the turn
    process_exit = 6,            // the guest program ended
    fault = 7,                   // the run cannot continue
};

// "guest-return", "budget-exhausted", ...; "invalid" for any other value.
std::string_view executionExitName(ExecutionExitReason reason);

// How one run of guest code ended: why, where it would continue, and after how
// many guest cycles (one per executed instruction, the unit of CPU ticks).
struct ExecutionResult {
    ExecutionExitReason reason = ExecutionExitReason::guest_return;
    std::uint32_t pc = 0;
    std::uint64_t cycles = 0;
    std::string detail;  // empty for a plain guest return

    bool returned() const { return reason == ExecutionExitReason::guest_return; }
};

}  // namespace psx::cpu
