#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/NativeKey.h"

class Core;

// Calls from native code into guest code. Arguments go in a0-a3; the caller
// has set ra and sp; the call returns when execution reaches the ra in force
// when it began, with the result in v0. Forms ending in ToReturn abort unless
// the callee returned.
namespace psx::cpu {

struct GuestCallSite {
    std::uint32_t entry = 0;
    std::uint32_t returnAddress = 0;
};

ExecutionResult dispatchGuest(Core& core, unsigned pc, ExecutionBudget budget, std::string_view caller);
ExecutionResult dispatchGuestToReturn(Core& core, unsigned pc, ExecutionBudget budget, std::string_view owner);
ExecutionResult dispatchGuestUntilExit(Core& core, unsigned pc, ExecutionBudget budget);
// With one host turn's budget; any exit but a return becomes the pending exit.
bool dispatchGuestOrPropagate(Core& core, unsigned pc, std::string_view owner);
ExecutionResult dispatchGuestWithArguments(Core& core, unsigned pc, std::span<const unsigned> arguments,
                                           ExecutionBudget budget);
ExecutionResult dispatchGuestWithArgumentsToReturn(Core& core, unsigned pc, std::span<const unsigned> arguments,
                                                   ExecutionBudget budget, std::string_view owner);
unsigned guestReturnValue(const Core& core);

// An overridden function's own guest body, with its override bypassed
// (nested overrides still run natively).
ExecutionResult callOriginal(Core& core, const NativeKey& key, ExecutionBudget budget);
ExecutionResult callOriginal(Core& core, unsigned address, ExecutionBudget budget);
ExecutionResult callOriginalToReturn(Core& core, const NativeKey& key, ExecutionBudget budget, std::string_view owner);
ExecutionResult callOriginalToReturn(Core& core, unsigned address, ExecutionBudget budget, std::string_view owner);
bool callOriginalOrPropagate(Core& core, unsigned address);
ExecutionResult resumeOriginal(Core& core, const NativeKey& key, unsigned resumePc, unsigned returnAddress,
                               ExecutionBudget budget);
ExecutionResult resumeGuestToReturn(Core& core, GuestCallSite site, unsigned resumePc, ExecutionBudget budget);

}  // namespace psx::cpu
