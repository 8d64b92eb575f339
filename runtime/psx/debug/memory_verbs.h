#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs over guest memory, registers and routines. They
// run on the game thread between fields, so the guest is never
// mid-instruction. Reads never reach a device register; writes go through
// the machine's stores as the guest's own would, watched and booked.
namespace psx::debug {

// Whether a store of `width` bytes at the address reaches guest RAM, the
// scratchpad or a device register: a store anywhere else is a broken
// contract inside the machine, so an address from outside is checked first.
bool storeIsMapped(Core& core, std::uint32_t address, unsigned width);
// r <hex> [n]: n bytes (default 16, at most 256) of RAM or scratchpad.
void readBytes(const DebugCommands::Call& call);
// rw <hex> [n]: n words (default 8); at most 64 are served, and the rest named.
void readWords(const DebugCommands::Call& call);
// w8, w16, w32 <hex-address> <hex-value>: one store of Width bytes.
template <unsigned Width>
void writeMemory(const DebugCommands::Call& call);
// call <hex> [a0..a3]: runs a guest routine now; a0-a3 are put back afterwards.
void callGuest(const DebugCommands::Call& call);
// regs: r0-r31, hi and lo.
void registers(const DebugCommands::Call& call);
// guest: the executor's counters.
void guestLedger(const DebugCommands::Call& call);

}  // namespace psx::debug
