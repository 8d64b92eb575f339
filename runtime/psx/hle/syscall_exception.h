#pragma once

#include <array>

// The SYSCALL exception frame on the COP0 registers: SR (12), CAUSE (13) and EPC (14).
namespace psx::syscall_exception {

using Cop0 = std::array<unsigned, 16>;

inline constexpr unsigned kSr = 12;
inline constexpr unsigned kCause = 13;
inline constexpr unsigned kEpc = 14;

// Takes the exception: EPC = epc, the interrupt-enable and kernel-mode pairs
// of SR move up one place (the current pair becomes clear), and CAUSE gets
// exception code 8 (syscall) beside its pending-interrupt bits.
void enter(Cop0& cop0, unsigned epc);

// Whether interrupts are enabled once the exception returns: the pair the
// exception saved.
void setReturnInterruptEnabled(Cop0& cop0, bool enabled);

// Returns from the exception: the saved pair becomes current again.
void leave(Cop0& cop0);

}  // namespace psx::syscall_exception
