/*
 * Maps exit reasons to names through an array indexed by enum value in declaration order; any
 * value past the eighth yields "invalid".
 */
#include "cpu/ExecutionResult.h"

#include <array>

namespace psx::cpu {

std::string_view executionExitName(ExecutionExitReason reason) {
    static constexpr std::array<std::string_view, 8> kNames{
        "guest-return",   "budget-exhausted",  "host-service", "interrupt-or-exception",
        "frame-boundary", "cooperative-yield", "process-exit", "fault"};
    const auto index = static_cast<std::size_t>(reason);
    return index < kNames.size() ? kNames[index] : "invalid";
}

}  // namespace psx::cpu
