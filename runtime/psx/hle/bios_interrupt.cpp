/*
 * Implements jump buffers and the custom exception exit. saveJmpBuf stores ra, sp, fp, s0..s7 and
 * gp, and enterInterruptHandlerContext loads all of these back except ra.
 * dispatchInterruptCustomExit uses that load, then calls the buffer's ra through a supplied runner
 * and reports how the call ended. ReturnFromException travels as a C++ exception from
 * returnFromException and is caught only in dispatchInterruptCustomExit.
 */
#include "psx/hle/bios_interrupt.h"

#include <span>

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/log_channels.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"

namespace psx::hle {
namespace {

using namespace gpr;

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

// The registers of a jump buffer after ra, sp and fp, in buffer order.
constexpr unsigned kSavedRegisterCount = 8;

}  // namespace

void saveJmpBuf(Core* core, unsigned buf) {
    // s0 is at offset 12 and s7 at 12 + 4 * 7 = 40, which puts gp at 44: twelve words, 48 bytes.
    core->mem_w32(buf + kJmpBufRa, core->gpr(kRa), kMappedStore);
    core->mem_w32(buf + kJmpBufSp, core->gpr(kSp), kMappedStore);
    core->mem_w32(buf + kJmpBufFp, core->gpr(kFp), kMappedStore);
    for (unsigned i = 0; i < kSavedRegisterCount; ++i) {
        core->mem_w32(buf + kJmpBufS0 + 4 * i, core->gpr(kS0 + i), kMappedStore);
    }
    core->mem_w32(buf + kJmpBufGp, core->gpr(kGp), kMappedStore);
}

void traceInterruptCustomExit(Core* core, unsigned buf) {
    // Buffer words are read only when the channel is on.
    if (buf == 0 || !channel::kBios.enabled()) {
        return;
    }
    keplin::debug(channel::kBios, "B0:0x19 custom-exit buf=0x{:08X}: ra=0x{:08X} sp=0x{:08X} fp=0x{:08X} gp=0x{:08X}",
                  buf, core->mem_r32(buf + kJmpBufRa), core->mem_r32(buf + kJmpBufSp), core->mem_r32(buf + kJmpBufFp),
                  core->mem_r32(buf + kJmpBufGp));
    for (unsigned i = 0; i < kSavedRegisterCount; ++i) {
        keplin::debug(channel::kBios, "  s{} = 0x{:08X}", i, core->mem_r32(buf + kJmpBufS0 + 4 * i));
    }
}

bool enterInterruptHandlerContext(Core* core, unsigned buf) {
    if (buf == 0) {
        return false;
    }
    // ra and pc stay as they are, so the caller decides where control goes.
    core->gpr(kSp) = core->mem_r32(buf + kJmpBufSp);
    core->gpr(kFp) = core->mem_r32(buf + kJmpBufFp);
    for (unsigned i = 0; i < kSavedRegisterCount; ++i) {
        core->gpr(kS0 + i) = core->mem_r32(buf + kJmpBufS0 + 4 * i);
    }
    core->gpr(kGp) = core->mem_r32(buf + kJmpBufGp);
    return true;
}

int dispatchInterruptCustomExit(Core* core, unsigned buf, void (*run)(Core*, unsigned)) {
    if (buf == 0) {
        return 0;
    }
    // The buffer's ra is the routine. When it is 0, nothing runs and no register is changed.
    const unsigned routine = core->mem_r32(buf + kJmpBufRa);
    if (routine == 0) {
        return 0;
    }
    enterInterruptHandlerContext(core, buf);
    // The routine starts with v0 = 1.
    core->gpr(kV0) = 1;
    // A B0 0x17 inside the nested run throws, unwinds the guest run to here and yields 1. A normal
    // return yields 2, and any other exception passes through.
    try {
        run(core, routine);
    } catch (const ReturnFromException&) {
        return 1;
    }
    return 2;
}

void dispatchCustomExceptionExit(Core* core, unsigned routine) {
    // Runs with no arguments on the budget of the current turn.
    psx::cpu::dispatchGuestWithArgumentsToReturn(*core, routine, std::span<const unsigned>{},
                                                 psx::cpu::ExecutionBudget::currentTurn(*core),
                                                 "BIOS custom exception exit");
}

// Throws only while the custom exit is active. Otherwise the call is fatal and never returns.
void returnFromException(bool exitActive) {
    if (exitActive) {
        throw ReturnFromException{};
    }
    keplin::fatal(psx::channel::kIrq, "B0:0x17 ReturnFromException called without an active custom exit");
}

}  // namespace psx::hle
