/*
 * Serves the guest loads and stores that miss RAM and scratchpad. io_read and io_write first offer
 * the access to the platform peripherals, then route it by physical address to the GPU ports, the
 * CD controller, the MDEC, the SPU and the DMA registers. CD accesses are followed by irqStatLatch
 * so any interrupt they flag reaches I_STAT, and MDEC accesses advance an in-flight MDEC DMA. Any
 * other device address reads as 0 or drops the write, with a debug log. A non-device address is
 * fatal: the guest registers, likely strings held in registers and a host backtrace are logged
 * before the process aborts.
 */
#include <cstdlib>
#include <string>

#include "keplin/host_backtrace.h"
#include "psx/audio/spu_kit.h"
#include "psx/cd/CdController.h"
#include "psx/core/Core.h"
#include "psx/core/dma.h"
#include "psx/core/memory_map.h"
#include "psx/cpu/gpr_names.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "psx/movie/MdecDevice.h"
#include "psx/platform/io_peripheral.h"

namespace {

constinit const keplin::Channel kIo{"io"};
constinit const keplin::Channel kCdcRead{"cdcr"};
constinit const keplin::Channel kCdcWrite{"cdcw"};
// Backtraces of CD writes are taken only when this channel and kCdcWrite are both enabled.
constinit const keplin::Channel kCdcBacktrace{"cdcbt"};
constinit const keplin::Channel kMemory{"mem"};

constexpr unsigned kGpuData = 0x1F801810;
constexpr unsigned kGpuStatus = 0x1F801814;
constexpr unsigned kMdecCommand = 0x1F801820;
constexpr unsigned kSpuStatus = 0x1F801DAE;
constexpr unsigned kSpuTransferAddress = 0x1F801DA6;

// Register numbers for the registers named in the crash report.
enum GprIndex : unsigned {
    kAt = 1,
    kV0 = 2,
    kV1 = 3,
    kA0 = 4,
    kA1 = 5,
    kA2 = 6,
    kA3 = 7,
    kT0 = 8,
    kT1 = 9,
    kT2 = 10,
    kT3 = 11,
    kS0 = 16,
    kS1 = 17,
    kGp = 28,
    kSp = 29,
    kFp = 30,
    kRa = 31,
};

using psx::core::physicalOf;
// Matches physical 0x1F801800 through 0x1F80180F; the port is then chosen by address & 3.
bool isCdRegister(unsigned physical) { return (physical & 0x1FFFFFF0) == 0x1F801800; }
// Bit 2 is masked out, so both 0x1F801820 and 0x1F801824 match.
bool isMdecRegister(unsigned physical) { return (physical & 0x1FFFFFFB) == kMdecCommand; }
// Matches physical 0x1F801C00 through 0x1F801FFF.
bool isSpuRegister(unsigned physical) { return (physical & 0x1FFFFC00) == 0x1F801C00; }

const char* cdRegisterName(unsigned reg) {
    static constexpr const char* kNames[] = {"status", "resp", "DATA-FIFO", "irq"};
    // The & 3 keeps the index within the four names.
    return kNames[reg & 3];
}

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The text a register points at, when it looks like a NUL-terminated string of
// at least four printable characters (63 at most).
std::optional<std::string> stringAt(Core& core, unsigned address) {
    // Stops at a NUL, at an unmapped byte or after 63 characters, but a non-printable byte before
    // that rejects the text outright. "DATA" followed by NUL is accepted, while "ABC" followed by
    // NUL is too short.
    std::string text;
    while (text.size() < 63) {
        const unsigned char* p = core.host_ptr({address + static_cast<unsigned>(text.size()), 1});
        if (p == nullptr || *p == 0) {
            break;
        }
        if (!printable(*p)) {
            return std::nullopt;
        }
        text.push_back(static_cast<char>(*p));
    }
    return text.size() >= 4 ? std::optional<std::string>(text) : std::nullopt;
}

void logBytesAt(Core& core, std::string_view name, unsigned address) {
    std::string hex;
    std::string chars;
    // Dumps up to 16 bytes and stops at the first unmapped one. The hex column is padded to 48
    // characters, three per byte.
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned char* p = core.host_ptr({address + i, 1});
        if (p == nullptr) {
            break;
        }
        hex += fmt::format("{:02X} ", *p);
        chars.push_back(printable(*p) ? static_cast<char>(*p) : '.');
    }
    keplin::error(kMemory, "  bytes : {:<4}=0x{:08X}  {:<48} |{}|", name, address, hex, chars);
}

// Names that a crashing guest still holds in its registers: often the file or
// resource it was working on.
void logRegisterStrings(Core& core) {
    unsigned examined = 0;
    unsigned resolved = 0;
    unsigned strings = 0;
    // Starts at r1 and skips gp, sp and fp, so at most 28 registers are examined.
    for (unsigned reg = 1; reg < 32; ++reg) {
        if (reg == kGp || reg == kSp || reg == kFp) {
            continue;
        }
        ++examined;
        const unsigned value = core.gpr(reg);
        // A value that maps to neither RAM nor scratchpad counts as examined but not resolved, and
        // gets no byte dump.
        if (core.host_ptr({value, 1}) == nullptr) {
            continue;
        }
        ++resolved;
        const std::string_view name = psx::cpu::kGprNames[reg];
        if (const std::optional<std::string> text = stringAt(core, value)) {
            ++strings;
            keplin::error(kMemory, "  string: {}=0x{:08X} -> \"{}\"", name, value, *text);
        }
        // Bytes are dumped for every resolved register, whether or not a string was found there.
        logBytesAt(core, name, value);
    }
    keplin::error(kMemory,
                  "  strings: examined {} GPRs (excl gp/sp/fp), {} resolved into mapped RAM, {} looked like C "
                  "strings. BLIND SPOT: only sees a string whose pointer is still live in a GPR here — one reached "
                  "via a stack buffer or a struct field is NOT visible, so {} does not mean there was no name.",
                  examined, resolved, strings, strings > 0 ? "this list" : "an empty list");
}

// Guest or native code touched memory the machine does not have: a broken
// contract. Report where the guest was and what it held, then abort.
[[noreturn]] void failUnmapped(Core& core, const char* kind, unsigned address, unsigned width) {
    // The pc logged is the executor's, which need not be the site of any later host fault.
    keplin::error(kMemory,
                  "  guest: executor-pc=0x{:08X} (not necessarily the later host fault site) ra=0x{:08X} "
                  "sp=0x{:08X} gp=0x{:08X} fp=0x{:08X}",
                  core.pc(), core.gpr(kRa), core.gpr(kSp), core.gpr(kGp), core.gpr(kFp));
    keplin::error(kMemory, "  args : a0=0x{:08X} a1=0x{:08X} a2=0x{:08X} a3=0x{:08X}  v0=0x{:08X} v1=0x{:08X}",
                  core.gpr(kA0), core.gpr(kA1), core.gpr(kA2), core.gpr(kA3), core.gpr(kV0), core.gpr(kV1));
    keplin::error(kMemory, "  temps: t0=0x{:08X} t1=0x{:08X} t2=0x{:08X} t3=0x{:08X}  s0=0x{:08X} s1=0x{:08X}",
                  core.gpr(kT0), core.gpr(kT1), core.gpr(kT2), core.gpr(kT3), core.gpr(kS0), core.gpr(kS1));
    logRegisterStrings(core);
    keplin::error(kMemory,
                  "FATAL: UNMAPPED RAM {}{} @ 0x{:08X} (phys 0x{:08X}): the memory model does not map it, so the "
                  "access cannot be honoured. Backtrace:",
                  kind, width * 8, address, physicalOf(address));
    // Logs 32 host frames and then aborts, so this function never returns to the access that
    // failed.
    orvanta::host::logBacktrace(32);
    std::abort();
}

void checkMapped(Core& core, const char* kind, unsigned address, unsigned width) {
    // Only non-device addresses abort. A device address that no handler above claimed falls
    // through to the debug log and the default result.
    if (!psx::core::isDeviceAddress(address)) {
        failUnmapped(core, kind, address, width);
    }
}

}  // namespace

unsigned Core::io_read(unsigned address, unsigned width) {
    unsigned value = 0;
    // Peripherals come first, so they can claim any address, including those routed below.
    if (psx::platform::readIoPeripheral(*this, address, value)) {
        return value;
    }
    const unsigned physical = physicalOf(address);
    if (physical == kGpuStatus) {
        // GPU status is computed from emulated CPU ticks; a Core without devices passes 0.
        return gpu->status(devices.attached() ? devices.timing->emulatedCpuTicks() : 0);
    }
    if (devices.attached() && isCdRegister(physical)) {
        const std::uint8_t byte = devices.cdController->read(address & 3);
        // Latching right after the CD read moves any interrupt flagged by this access into I_STAT
        // at once.
        irqStatLatch();
        keplin::debug(kCdcRead, "r[{:04X}]={:02X} bank={} {} pc={:08X} ra={:08X}", address & 0x180F, byte,
                      devices.cdController->bank(), cdRegisterName(address & 3), pc(), gpr(kRa));
        return byte;
    }
    if (physical == kGpuData) {
        return gpu->read();
    }
    if (devices.attached() && isMdecRegister(physical)) {
        // Pumps first, so the read sees the decoder state as advanced by the in-flight DMA.
        if (dma.mdecTransferInProgress()) {
            mdec_dma_pump();
        }
        return MDEC_Read(0, physical);
    }
    // SPU status reads 0 and is answered before the SPU range check, so the SPU read function
    // never receives it.
    if (physical == kSpuStatus) {
        return 0;
    }
    if (isSpuRegister(physical)) {
        return psx::audio::spu::read(physical);
    }
    // DMA registers are tried last among the handlers.
    if (psx::dma::readRegister(*this, address, value)) {
        return value;
    }
    // Reaching this point means no handler claimed the address. A non-device address aborts here;
    // otherwise the read returns 0 after a debug log.
    checkMapped(*this, "read", address, width);
    keplin::debug(kIo, "read{} @ 0x{:08X} -> 0 (ra={:08X} pc={:08X})", width * 8, address, gpr(kRa), pc());
    return 0;
}

void Core::io_write(unsigned address, unsigned value, unsigned width) {
    if (psx::platform::writeIoPeripheral(*this, {address, value, width})) {
        return;
    }
    const unsigned physical = physicalOf(address);
    if (devices.attached() && isCdRegister(physical)) {
        psx::cd::CdController& cd = *devices.cdController;
        keplin::debug(kCdcWrite, "w[{:04X}]={:02X} bank={} a0={:08X} s1={:08X} pc={:08X} ra={:08X}", address & 0x180F,
                      value & 0xFF, cd.bank(), gpr(kA0), gpr(kS1), pc(), gpr(kRa));
        // The backtrace is taken only for bank-0 writes to port 1, and only when both CD channels
        // are enabled.
        if ((address & 3) == 1 && cd.bank() == 0 && kCdcBacktrace.enabled() && kCdcWrite.enabled()) {
            orvanta::host::logBacktrace(24);
        }
        // Only the low byte of the value reaches the controller.
        cd.write(address & 3, static_cast<std::uint8_t>(value & 0xFF));
        // Latches any interrupt the write flagged into I_STAT.
        irqStatLatch();
        return;
    }
    if (physical == kGpuStatus) {
        psx::gpu::gp1Write(*this, value);
        return;
    }
    if (physical == kGpuData) {
        // The draw entry is tagged with the current display field number, which is truncated to 32
        // bits and is 0 without devices.
        const std::uint64_t field = devices.attached() ? devices.timing->displayField().field : 0;
        gpu->noteDrawEntry(static_cast<std::uint32_t>(field));
        // Commands written through the data port are attributed to the ledger's memory-mapped GP0
        // port.
        gpu->gp0(value, {0, 0, ownerLedger.port(psx::present::WriterKind::mmio_gp0), std::nullopt});
        return;
    }
    if (devices.attached() && isMdecRegister(physical)) {
        // The write lands before the pump, so the decoder sees the new command or data when the
        // DMA advances.
        MDEC_Write(0, physical, value);
        if (dma.mdecTransferInProgress()) {
            mdec_dma_pump();
        }
        return;
    }
    if (physical == kSpuTransferAddress) {
        // Keeps a byte address for DMA from the 16-bit register value: 0x0100 gives 0x800. Upper
        // bits of the value are dropped before the multiply. The SPU still receives the raw value.
        dma.spuTransferAddress = (value & 0xFFFF) * 8;
        psx::audio::spu::write(physical, value);
        return;
    }
    if (isSpuRegister(physical)) {
        psx::audio::spu::write(physical, value);
        return;
    }
    if (psx::dma::writeRegister(*this, {address, value, width})) {
        return;
    }
    // As with reads, only a non-device address aborts; any other unclaimed write is dropped after
    // a debug log.
    checkMapped(*this, "write", address, width);
    keplin::debug(kIo, "write{} @ 0x{:08X} = 0x{:08X}", width * 8, address, value);
}
