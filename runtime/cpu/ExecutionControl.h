#pragma once

#include <cstdint>
#include <optional>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"

namespace psx::cpu {

// The machine's single pending exit request, through which native code asks a
// running guest to stop, and the budget an unsuspendable scope installs.
class ExecutionControl {
public:
    // While one lives, every host turn hands out the budget it installed, so
    // guest code run inside it is bounded by that budget instead of a field.
    // Scopes nest; each restores exactly what it saved.
    class Unsuspendable {
    public:
        Unsuspendable(ExecutionControl& control, ExecutionBudget budget);
        ~Unsuspendable();
        Unsuspendable(const Unsuspendable&) = delete;
        Unsuspendable& operator=(const Unsuspendable&) = delete;

    private:
        ExecutionControl& control_;
        ExecutionBudget savedBudget_;
        std::uint8_t savedMode_;
    };

    // Parks the result when nothing is pending; the first request wins.
    bool request(ExecutionResult result);
    // Takes the pending exit, adding `cycles` and filling in `pc` when it had none.
    std::optional<ExecutionResult> consume(unsigned pc, unsigned long cycles);
    const std::optional<ExecutionResult>& pending() const { return pending_; }

    const ExecutionBudget& budget() const { return budget_; }
    std::uint8_t mode() const { return mode_; }

private:
    std::optional<ExecutionResult> pending_;
    ExecutionBudget budget_;
    std::uint8_t mode_ = 0;
};

}  // namespace psx::cpu
