/*
 * Applies the SYSCALL frame's bit shifts to the COP0 registers; handleSyscall calls enter,
 * setReturnInterruptEnabled and leave in that order.
 */
#include "psx/hle/syscall_exception.h"

namespace psx::syscall_exception {

void enter(Cop0& cop0, unsigned epc) {
    unsigned& sr = cop0[kSr];
    cop0[kEpc] = epc;
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    cop0[kCause] = (cop0[kCause] & 0xFF00u) | (8u << 2);
}

void setReturnInterruptEnabled(Cop0& cop0, bool enabled) {
    unsigned& sr = cop0[kSr];
    sr = enabled ? sr | 0x4u : sr & ~0x4u;
}

void leave(Cop0& cop0) {
    unsigned& sr = cop0[kSr];
    // Example: low bits 000100 become 000001, so the saved enabled pair is current again.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
}

}  // namespace psx::syscall_exception
