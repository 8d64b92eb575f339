#pragma once

#include <cstdint>

class Core;

namespace psx::cpu {

// What became of one guest SYSCALL.
enum class SyscallOutcome : std::uint8_t {
    served = 0,                // done, or withheld by the side-effect journal; the guest goes on at epc + 4
    unsupported_selector = 1,  // a0 is not 0, 1 or 2
    no_game = 2,               // the Core has no Game to hold the interrupt state
};

// Serves the guest's SYSCALL instruction at epc: a0 = 0 does nothing, 1 enters
// a critical section (v0 = whether interrupts were enabled), 2 leaves it.
SyscallOutcome handleSyscall(Core& core, unsigned epc);

}  // namespace psx::cpu
