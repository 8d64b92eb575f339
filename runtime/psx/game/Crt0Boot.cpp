/*
 * Sets the machine up as the title's start-up code would, then starts the guest. It scans the code
 * at entryPc, reads the two stack words the scan points at, and has planCrt0 turn both into a
 * plan. Only then does it clear .bss, store the heap words, load the registers and dispatch
 * libcInit. A refused plan exits before any of these writes, so guest state is left as it was.
 */
#include "psx/game/Crt0Boot.h"

#include <cstdlib>

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/Crt0Plan.h"
#include "psx/hle/gpr.h"

namespace psx::game {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
using namespace psx::hle::gpr;

// The plan refuses stack words outside main RAM; they are never read from a device.
unsigned stackWord(Core& core, std::uint32_t address) {
    // The 0 returned for an address outside RAM never reaches a plan, because planCrt0 refuses
    // such stack-word addresses before it uses their values.
    return core.mappedMainRamRange(address, 4) ? core.mem_r32(address) : 0;
}

}  // namespace

void Crt0Boot::run(Core& core) const {
    const Crt0Scan scan = Crt0Scan::read(core, entryPc);
    const Crt0Plan plan =
        planCrt0(scan, stackWord(core, scan.stackTopWord), stackWord(core, scan.stackSizeWord), "Crt0Boot");
    if (!plan.ok) {
        keplin::error(kCrt0Channel, "boot aborted at crt0 0x{:08X}; no guest state was modified", entryPc);
        std::exit(1);
    }
    // The plan guarantees that both ends are word-aligned and that bssLow < bssHigh, so this
    // 4-byte step lands exactly on bssHigh.
    for (std::uint32_t address = plan.bssLow; address < plan.bssHigh; address += 4) {
        core.mem_w32(address, 0, kMappedStore);
    }
    if (plan.heapSizeStorePresent) {
        core.mem_w32(plan.heapSizeStore, plan.a1, kMappedStore);
    }
    if (plan.heapBaseStorePresent) {
        // plan.heapBase is physical; setting bit 31 stores it in the same segment form as plan.a0
        // and plan.sp.
        core.mem_w32(plan.heapBaseStore, plan.heapBase | 0x80000000, kMappedStore);
    }
    core.gpr(kGp) = plan.gp;
    core.gpr(kSp) = plan.sp;
    core.gpr(kFp) = plan.sp;
    core.gpr(kA0) = plan.a0;
    core.gpr(kA1) = plan.a1;
    // The argument list is empty because a0 and a1 are already loaded above; the call runs within
    // the current execution turn's budget.
    psx::cpu::dispatchGuestWithArgumentsToReturn(core, plan.libcInit, {}, psx::cpu::ExecutionBudget::currentTurn(core),
                                                 "native crt0 libc initialization");
}

}  // namespace psx::game
