#pragma once

#include <string_view>

#include "cpu/ExecutionResult.h"

class Core;

// The vocabulary every run of guest code shares: parking and propagating exit
// requests, and the work done between translated segments.
namespace psx::cpu {

// Park an exit and stop translated code at its next check; a request that
// loses against an earlier one is dropped.
void requestExecutionExit(Core& core, ExecutionExitReason reason);
void requestExecutionExit(Core& core, ExecutionResult result);

// True for a guest return; any other result becomes the pending exit, so an
// exit met in a nested guest call ends the enclosing run.
bool completeOrPropagate(Core& core, ExecutionResult result);

// True for a guest return; otherwise logs why the owner's call did not return
// (the caller then aborts).
bool requireGuestReturn(const ExecutionResult& result, std::string_view owner);

// Hands executed instructions to device time (a machine with a Game only).
void accountGuestInstructions(Core& core, unsigned count);

// Serves a due host turn, then pending interrupts.
void servicePendingWork(Core& core);

// Reports a guest BREAK; the executor then ends the run.
void handleBreak(Core& core, unsigned code);

}  // namespace psx::cpu
