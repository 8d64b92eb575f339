#pragma once

#include <cstdint>

class Core;

namespace psx::cpu {

// How much one run of guest code may do: guest cycles, and host services
// dispatched from translated code.
struct ExecutionBudget {
    std::uint64_t cycles = 0;
    std::uint64_t hostDispatches = 0;

    // One host turn: one display field of guest instructions at the machine's
    // field rate (NTSC without a Game), or the budget of an unsuspendable scope.
    static ExecutionBudget currentTurn(const Core& core);
    // The ticks to the next display-field edge; a host turn when there is no
    // Game or an unsuspendable scope is open.
    static ExecutionBudget untilFieldEdge(const Core& core);
};

}  // namespace psx::cpu
