/*
 * Serves a guest SYSCALL by its a0 selector, keeping the HLE interrupt flag and COP0 status in
 * step. A Core without devices, a call the side-effect journal withholds, or a selector above 2
 * returns before COP0 or the flag is touched.
 */
#include "psx/hle/kernel_syscall.h"

#include "cpu/SideEffectJournal.h"
#include "psx/core/Core.h"
#include "psx/hle/Hle.h"
#include "psx/hle/gpr.h"
#include "psx/hle/syscall_exception.h"

namespace psx::cpu {

SyscallOutcome handleSyscall(Core& core, unsigned epc) {
    using namespace psx::hle::gpr;
    if (!core.devices.attached()) {
        return SyscallOutcome::no_game;
    }
    const unsigned selector = core.gpr(kA0);
    if (core.sideEffectJournal != nullptr && !core.sideEffectJournal->admitSyscall(selector, epc)) {
        return SyscallOutcome::served;
    }
    if (selector > 2) {
        return SyscallOutcome::unsupported_selector;
    }
    Hle& hle = *core.devices.hle;
    // Must come before the switch: setReturnInterruptEnabled edits the pair that enter saved, and
    // leave makes that pair current again.
    psx::syscall_exception::enter(core.cop0, epc);
    switch (selector) {
        case 1:
            // Read before the flag is cleared, so v0 is the state the caller had.
            core.gpr(kV0) = hle.interruptsEnabled != 0 ? 1 : 0;
            hle.interruptsEnabled = 0;
            psx::syscall_exception::setReturnInterruptEnabled(core.cop0, false);
            break;
        case 2:
            hle.interruptsEnabled = 1;
            psx::syscall_exception::setReturnInterruptEnabled(core.cop0, true);
            core.gpr(kV0) = 0;
            break;
        default:
            core.gpr(kV0) = 0;
            break;
    }
    psx::syscall_exception::leave(core.cop0);
    return SyscallOutcome::served;
}

}  // namespace psx::cpu
