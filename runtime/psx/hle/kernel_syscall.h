#pragma once

class Core;

namespace psx::cpu {

// Serves the guest's SYSCALL instruction at epc: a0 = 0 does nothing, 1 enters
// a critical section (v0 = whether interrupts were enabled), 2 leaves it.
// Returns 0 when served (also when the side-effect journal withholds it), 1
// for any other a0, 2 when the Core has no Game.
int handleSyscall(Core& core, unsigned epc);

}  // namespace psx::cpu
