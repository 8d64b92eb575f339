/*
 * Holds the single pending exit request and the budget override of unsuspendable scopes. Each
 * Unsuspendable saves the budget and mode, installs its own with mode 1, and restores the saved
 * pair on destruction, so nested scopes unwind in reverse order.
 */
#include "cpu/ExecutionControl.h"

#include <utility>

namespace psx::cpu {

ExecutionControl::Unsuspendable::Unsuspendable(ExecutionControl& control, ExecutionBudget budget)
    : control_(control), savedBudget_(control.budget_), savedMode_(control.mode_) {
    control.budget_ = budget;
    control.mode_ = 1;
}

ExecutionControl::Unsuspendable::~Unsuspendable() {
    control_.budget_ = savedBudget_;
    control_.mode_ = savedMode_;
}

bool ExecutionControl::request(ExecutionResult result) {
    if (pending_) {
        return false;
    }
    pending_ = std::move(result);
    return true;
}

std::optional<ExecutionResult> ExecutionControl::consume(unsigned pc, unsigned long cycles) {
    if (!pending_) {
        return std::nullopt;
    }
    ExecutionResult result = std::move(*pending_);
    pending_.reset();
    result.cycles += cycles;
    // A parked pc of 0 means "wherever the run stopped", so the caller's pc fills it; the caller's
    // cycles are added to any already recorded.
    if (result.pc == 0) {
        result.pc = pc;
    }
    return result;
}

}  // namespace psx::cpu
