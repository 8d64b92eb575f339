/*
 * Serves high-level-emulated BIOS calls by table letter and function number: arguments come from
 * the guest's a0 to a3 registers and results go to v0. A call the A, B or C switch does not serve
 * falls through to the pad, console-stream or memory-card handlers, and false reaches the caller
 * when none serves it. Events live in a fixed table of slots whose handles are offsets from a
 * base. Matching handlers are run as interrupts, one at a time. The device table and the C0 table
 * are written into guest kernel memory; the work area holding the C0 table is written on first
 * request.
 */
#include "psx/hle/Hle.h"

#include <cstring>
#include <string>

#include "cpu/execution.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/bios_console_stream.h"
#include "psx/hle/bios_functions.h"
#include "psx/hle/bios_interrupt.h"
#include "psx/hle/bios_libc_leaf.h"
#include "psx/hle/bios_load_exec.h"
#include "psx/hle/bios_printf.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"
#include "psx/platform/Memcard.h"

namespace {

namespace channel = psx::hle::channel;
using namespace psx::hle::gpr;
namespace bios_a0 = psx::hle::bios_a0;
namespace bios_b0 = psx::hle::bios_b0;
namespace bios_c0 = psx::hle::bios_c0;

// Every guest-memory write in this file, word or byte, goes through as an ordinary mapped store.
constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
// Bounds the string puts copies: its host buffer is kPrintLimit + 1 bytes, and that size is what
// readCString is given.
constexpr std::size_t kPrintLimit = 512;

// Sets a flag for the life of a scope, also when a nested guest run unwinds through it.
class FlagScope {
public:
    // Sets the flag to 1 at once. The destructor writes 0 rather than restoring the earlier value;
    // deliverEvent checks the flag before opening a scope, so scopes on it never nest.
    explicit FlagScope(std::uint32_t& flag) : flag_(flag) { flag_ = 1; }
    ~FlagScope() { flag_ = 0; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // Refers to a member of the Hle, so a scope must not outlive it.
    std::uint32_t& flag_;
};

}  // namespace

// devices.core is lent by the owning machine and must be set before any dispatch, since every
// handler reaches guest registers and memory through it.
Core& Hle::core() const { return *devices.core; }

// Routes by table letter. A calls try the libc leaf table first, whose functions take a0 to a2 and
// do their own work, then the A0 switch. B calls try the pad handlers before the B0 switch, and C
// calls go to the C0 switch. An unknown letter returns false.
bool Hle::dispatchBios(char letter, unsigned fn) {
    Core& machine = core();
    // Logs the four argument registers and the return address before any handler can overwrite v0
    // or the arguments.
    keplin::debug(channel::kBios, "{}0:0x{:02X}(0x{:08X}, 0x{:08X}, 0x{:08X}, 0x{:08X}) from 0x{:08X}", letter, fn,
                  machine.gpr(kA0), machine.gpr(kA1), machine.gpr(kA2), machine.gpr(kA3), machine.gpr(kRa));
    switch (letter) {
        case 'A':
            if (const psx::hle::LibcLeaf leaf = psx::hle::libcLeaf(fn)) {
                leaf(machine, machine.gpr(kA0), machine.gpr(kA1), machine.gpr(kA2));
                return true;
            }
            return dispatchA0(fn);
        case 'B':
            // Pad functions take precedence over B0 numbers: dispatchB0 runs only when
            // dispatchPadBios declines.
            return dispatchPadBios(fn) || dispatchB0(fn);
        case 'C':
            return dispatchC0(fn);
        default:
            return false;
    }
}

// False exactly for A calls that a libc leaf serves, the same test as the first branch of
// dispatchBios. Every other call reports true, whether or not it is served.
bool Hle::biosCallKeepsHostState(char letter, unsigned fn) { return !(letter == 'A' && psx::hle::libcLeaf(fn)); }

// Serves setjmp, heap, printf and load-exec calls directly. Several initialisation and cache calls
// just return 0, and any other number goes to the memory card's A0 handler, whose answer is
// returned.
bool Hle::dispatchA0(unsigned fn) {
    Core& machine = core();
    unsigned& v0 = machine.gpr(kV0);
    const unsigned a0 = machine.gpr(kA0);
    const unsigned a1 = machine.gpr(kA1);
    switch (fn) {
        case bios_a0::kSetjmp:
            // setjmp's first return is 0, as the guest expects from a direct call.
            psx::hle::saveJmpBuf(&machine, a0);
            v0 = 0;
            return true;
        case bios_a0::kLongjmp:
            keplin::fatal(channel::kHle,
                          "A0:0x14 longjmp(buf=0x{:08X}, val={}) — orvanta has no guest unwind mechanism. Faking a "
                          "return here would resume the wrong continuation with the failed operation's state live. "
                          "Refusing.",
                          a0, a1);
        case bios_a0::kMalloc:
            v0 = heapAlloc(a0);
            return true;
        case bios_a0::kFree:
            heapFree(a0);
            v0 = 0;
            return true;
        case bios_a0::kCalloc:
            v0 = heapCalloc(a0, a1);
            return true;
        case bios_a0::kRealloc:
            v0 = heapRealloc(a0, a1);
            return true;
        case bios_a0::kInitHeap:
            keplin::info(channel::kHle, "InitHeap(base=0x{:08X}, size=0x{:X} = {} bytes) from guest a0/a1", a0, a1, a1);
            heapInit({a0, a1});
            v0 = 0;
            return true;
        case bios_a0::kPrintf:
            // formatGuestPrintf reads the format and arguments from the guest itself; v0 is set to
            // 0 here, not to a character count.
            psx::hle::writeGuestLine(psx::hle::formatGuestPrintf(machine));
            v0 = 0;
            return true;
        // Each of these changes nothing and returns 0 in v0.
        case bios_a0::kFlushCache:
        case bios_a0::kGpuCommandWord:
        case bios_a0::kCardInitialise:
        case bios_a0::kCdInitialise:
        case bios_a0::kCdRemove:
            v0 = 0;
            return true;
        case bios_a0::kLoadExec:
            // The load-exec handler sets the result and decides itself whether the call counts as
            // served.
            return psx::hle::dispatchLoadExec(machine, loadExecReader);
        default:
            return devices.memcard->dispatchBiosA0(fn, machine);
    }
}

bool Hle::dispatchB0(unsigned fn) {
    Core& machine = core();
    unsigned& v0 = machine.gpr(kV0);
    const unsigned a0 = machine.gpr(kA0);
    const unsigned a1 = machine.gpr(kA1);
    // Resolved before the switch for every B0 call: a0 is read as an event handle, and event stays
    // null when it names no open slot. The event cases report that as v0 = 0.
    const int slot = eventIndex(a0);
    psx::hle::HleEvCB* const event = slot >= 0 ? &events[static_cast<unsigned>(slot)] : nullptr;
    switch (fn) {
        case bios_b0::kDeliverEvent:
            deliverEvent(a0, a1);
            v0 = 0;
            return true;
        case bios_b0::kOpenEvent:
            openEvent();
            return true;
        case bios_b0::kCloseEvent:
            // Clearing used frees the slot for the next OpenEvent.
            if (event != nullptr) {
                event->used = 0;
            }
            v0 = event != nullptr ? 1 : 0;
            return true;
        // WaitEvent only clears the fired mark and returns at once, without blocking. Like close,
        // enable and disable, it returns 1 for an open handle and 0 otherwise.
        case bios_b0::kWaitEvent:
            if (event != nullptr) {
                event->fired = 0;
            }
            v0 = event != nullptr ? 1 : 0;
            return true;
        // Reports and clears the fired mark in one call, so a second test with no delivery in
        // between returns 0.
        case bios_b0::kTestEvent:
            v0 = event != nullptr && event->fired != 0 ? 1 : 0;
            if (v0 != 0) {
                event->fired = 0;
            }
            return true;
        case bios_b0::kEnableEvent:
        case bios_b0::kDisableEvent:
            if (event != nullptr) {
                event->enabled = fn == bios_b0::kEnableEvent ? 1 : 0;
            }
            v0 = event != nullptr ? 1 : 0;
            return true;
        // Thread calls create and switch nothing: OpenThread returns the same value every time,
        // and ChangeThread echoes its argument in v0.
        case bios_b0::kOpenThread:
            v0 = 0xFF000000;
            return true;
        case bios_b0::kCloseThread:
        case bios_b0::kStartCard:
            v0 = 1;
            return true;
        case bios_b0::kChangeThread:
            v0 = a0;
            return true;
        case bios_b0::kOldPadInitAndStart:
        case bios_b0::kOldPadButtons:
        case bios_b0::kInitCard:
        case bios_b0::kChangeClearPad:
            v0 = 0;
            return true;
        case bios_b0::kReturnFromException:
            psx::hle::returnFromException(customExitActive != 0);
        case bios_b0::kSetDefaultExit:
            customExit = 0;
            v0 = 0;
            return true;
        // customExit holds the guest address given here; SetDefaultExit resets it to 0.
        case bios_b0::kSetCustomExit:
            customExit = a0;
            psx::hle::traceInterruptCustomExit(&machine, a0);
            v0 = 0;
            return true;
        case bios_b0::kUnDeliverEvent:
            unDeliverEvent(a0, a1);
            v0 = 0;
            return true;
        case bios_b0::kPuts: {
            // The buffer is trimmed to the length readCString reports, so text beyond kPrintLimit
            // is not printed.
            std::string text(kPrintLimit + 1, '\0');
            text.resize(machine.readCString(a0, text.data(), text.size()));
            psx::hle::writeGuestLine(text);
            v0 = 0;
            return true;
        }
        case bios_b0::kGetC0Table:
            // Both table requests make sure the work area is written before handing out a table
            // address, so whichever comes first fills it.
            workAreaInit();
            v0 = kC0Table;
            return true;
        case bios_b0::kGetB0Table:
            workAreaInit();
            v0 = kB0Table;
            return true;
        default:
            // Console-stream functions are tried before the memory card's B0 handler.
            return psx::hle::dispatchConsoleStream(machine, fn) || devices.memcard->dispatchBiosB0(fn, machine);
    }
}

// Most C0 calls are kernel setup, accepted here as no-ops returning 0. Only the interrupt-queue
// calls do work, and an unknown number returns false without trying another handler.
bool Hle::dispatchC0(unsigned fn) {
    Core& machine = core();
    unsigned& v0 = machine.gpr(kV0);
    const unsigned a0 = machine.gpr(kA0);
    const unsigned a1 = machine.gpr(kA1);
    switch (fn) {
        case bios_c0::kEnqueueTimerAndVblankIrqs:
        case bios_c0::kEnqueueSyscallHandler:
        case bios_c0::kInstallExceptionHandlers:
        case bios_c0::kSysInitMemory:
        case bios_c0::kChangeClearRCnt:
        case bios_c0::kInitDefInt:
        case bios_c0::kInstallDevices:
        case bios_c0::kAdjustA0Table:
            v0 = 0;
            return true;
        case bios_c0::kSysEnqIntRP:
        case bios_c0::kSysDeqIntRP:
            // The enabled check avoids four guest reads when the channel is off. The dump shows
            // the four words of the element at a1.
            if (channel::kBios.enabled()) {
                keplin::debug(channel::kBios,
                              "{} prio={} elem=0x{:08X} -> [+0]=0x{:08X} [+4]=0x{:08X} [+8]=0x{:08X} [+C]=0x{:08X}",
                              fn == bios_c0::kSysEnqIntRP ? "SysEnqIntRP" : "SysDeqIntRP", a0, a1, machine.mem_r32(a1),
                              machine.mem_r32(a1 + 4), machine.mem_r32(a1 + 8), machine.mem_r32(a1 + 12));
            }
            // Enqueue takes a priority in a0 and the element in a1, while dequeue needs only the
            // element. Both return the element's address in v0.
            if (fn == bios_c0::kSysEnqIntRP) {
                irqEnq(a0, a1);
            } else {
                irqDeq(a1);
            }
            v0 = a1;
            return true;
        default:
            return false;
    }
}

// ---- events -------------------------------------------------------------

int Hle::eventIndex(unsigned handle) const {
    // A handle is kEventHandleBase plus the slot. A handle below the base wraps to a huge unsigned
    // slot, which the bound check rejects along with slots not in use. Example: base + 3 gives
    // slot 3, but only if that slot is open.
    const unsigned slot = handle - kEventHandleBase;
    if (slot >= static_cast<unsigned>(kEventSlots) || events[slot].used == 0) {
        return -1;
    }
    return static_cast<int>(slot);
}

void Hle::openEvent() {
    Core& machine = core();
    unsigned& v0 = machine.gpr(kV0);
    // Takes the first free slot: used is set, the next two fields start at 0, and class, spec,
    // mode and handler come from a0 to a3. v0 gets base + slot, or 0xFFFFFFFF when every slot is
    // taken.
    for (unsigned slot = 0; slot < events.size(); ++slot) {
        psx::hle::HleEvCB& event = events[slot];
        if (event.used != 0) {
            continue;
        }
        event = {1, 0, 0, machine.gpr(kA0), machine.gpr(kA1), machine.gpr(kA2), machine.gpr(kA3)};
        v0 = kEventHandleBase + slot;
        keplin::debug(channel::kEvent,
                      "OpenEvent class=0x{:08X} spec=0x{:08X} mode=0x{:08X} handler=0x{:08X} -> handle=0x{:08X}",
                      event.cls, event.spec, event.mode, event.handler, v0);
        return;
    }
    v0 = 0xFFFFFFFF;
}

void Hle::deliverEvent(unsigned cls, unsigned spec) {
    for (psx::hle::HleEvCB& event : events) {
        // A slot matches when it is used and enabled, its class equals cls, and its spec shares a
        // bit with spec. For example, slot spec 0x0C is hit by spec 0x04 but not by 0x01.
        if (event.used == 0 || event.enabled == 0 || event.cls != cls || (event.spec & spec) == 0) {
            continue;
        }
        event.fired = 1;
        if (event.mode != psx::hle::HleEvCB::kModeRunHandler || event.handler == 0) {
            continue;
        }
        // The fired mark is already set when a nested handler run is dropped, so a later TestEvent
        // still sees the delivery.
        if (delivering != 0) {
            keplin::warn(channel::kEvent,
                         "nested delivery of class=0x{:08X} spec=0x{:08X} dropped (handler 0x{:08X}): the BIOS runs "
                         "these with interrupts masked, so re-entry is not faithful",
                         cls, spec, event.handler);
            continue;
        }
        psx::cpu::ExecutionResult result;
        {
            const FlagScope running(delivering);
            result = runAsInterrupt(core(), event.handler);
        }
        // When the run does not complete, delivery stops, and later matching slots are left
        // unmarked.
        if (!psx::cpu::completeOrPropagate(core(), std::move(result))) {
            return;
        }
    }
}

void Hle::unDeliverEvent(unsigned cls, unsigned spec) {
    for (psx::hle::HleEvCB& event : events) {
        // Clears the mark only on mark-only slots, so run-handler slots keep theirs. Unlike
        // deliverEvent, this does not check enabled.
        if (event.used != 0 && event.cls == cls && (event.spec & spec) != 0 &&
            event.mode == psx::hle::HleEvCB::kModeMarkOnly) {
            event.fired = 0;
        }
    }
}

// ---- devices and the kernel work area ------------------------------------

void Hle::deviceAdd(const char* name) {
    Core& machine = core();
    // A name already in the table is left as it is, so adding it twice changes nothing.
    if (deviceFind(name) != 0) {
        return;
    }
    if (deviceCount >= kMaxDevices) {
        keplin::warn(channel::kHle,
                     "device table full ({} entries) — '{}' NOT installed. Guest code resolving that prefix will "
                     "find no device and its open/firstfile will fail.",
                     kMaxDevices, name);
        return;
    }
    // Device n takes the nth block and the nth name slot; for example, index 2 uses kDeviceBlocks
    // + 2 * kDeviceBlockBytes.
    const auto index = static_cast<unsigned>(deviceCount);
    const unsigned block = kDeviceBlocks + kDeviceBlockBytes * index;
    const unsigned nameAddress = kDeviceNames + kDeviceNameBytes * index;
    // The whole block is zeroed before its first word is pointed at the name.
    for (unsigned offset = 0; offset < kDeviceBlockBytes; offset += 4) {
        machine.mem_w32(block + offset, 0, kMappedStore);
    }
    // The name is cut to kDeviceNameBytes - 1 characters, so the terminator written after it stays
    // inside its slot.
    const std::size_t length = strnlen(name, kDeviceNameBytes - 1);
    for (std::size_t i = 0; i < length; ++i) {
        machine.mem_w8(nameAddress + static_cast<unsigned>(i), static_cast<unsigned char>(name[i]), kMappedStore);
    }
    machine.mem_w8(nameAddress + static_cast<unsigned>(length), 0, kMappedStore);
    machine.mem_w32(block, nameAddress, kMappedStore);
    ++deviceCount;
    // After each add, the table pointer and total size are rewritten, so the guest sees
    // deviceCount * kDeviceBlockBytes bytes.
    const unsigned tableBytes = static_cast<unsigned>(deviceCount) * kDeviceBlockBytes;
    machine.mem_w32(kDeviceTablePointer, kDeviceBlocks, kMappedStore);
    machine.mem_w32(kDeviceTableBytes, tableBytes, kMappedStore);
    keplin::info(channel::kHle,
                 "BIOS device '{}' installed: DCB 0x{:08X} (table 0x{:08X}, {} device(s), {} bytes at kernel "
                 "0x150/0x154)",
                 name, block, kDeviceBlocks, deviceCount, tableBytes);
}

// Returns the block address of the device whose stored name equals name exactly, or 0 when none
// does; deviceAdd treats 0 as absent.
unsigned Hle::deviceFind(const char* name) const {
    Core& machine = core();
    for (unsigned index = 0; index < static_cast<unsigned>(deviceCount); ++index) {
        // One byte wider than a name slot, so a full slot still reads back with a terminator.
        char stored[kDeviceNameBytes + 1];
        machine.readCString(kDeviceNames + kDeviceNameBytes * index, stored, sizeof stored);
        if (std::strcmp(stored, name) == 0) {
            return kDeviceBlocks + kDeviceBlockBytes * index;
        }
    }
    return 0;
}

// Clears the words at offsets 0x34 and 0x38 of a device block. A dcb of 0, which deviceFind
// returns for a missing name, is ignored.
void Hle::deviceUnhook(unsigned dcb) {
    if (dcb == 0) {
        return;
    }
    core().mem_w32(dcb + 0x34, 0, kMappedStore);
    core().mem_w32(dcb + 0x38, 0, kMappedStore);
}

// Writes the work area only once; workAreaReady stops later table requests from rewriting it.
void Hle::workAreaInit() {
    if (workAreaReady != 0) {
        return;
    }
    Core& machine = core();
    // Seeds the exception-stack entry and three words of the C0 table with fixed values.
    machine.mem_w32(kB0ExceptionStackEntry, kExceptionStackTop, kMappedStore);
    machine.mem_w32(kC0Table, 0x03E00008, kMappedStore);
    machine.mem_w32(kC0Table + 4, 0, kMappedStore);
    machine.mem_w32(kC0Table + 0x18, 0x00000C80, kMappedStore);
    // Marked ready only after every word is written.
    workAreaReady = 1;
}
