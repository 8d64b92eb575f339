#pragma once

class Core;

// The guest-visible side of interrupts: jump buffers, the custom exception
// exit that B0 0x19 installs, and ReturnFromException (B0 0x17).
namespace psx::hle {

// Thrown by ReturnFromException while the custom exception exit runs; it
// travels out of the nested guest run to the exit's dispatcher. This is the
// only place where guest code unwinds through host code.
struct ReturnFromException {};

// The jump buffer (setjmp, custom exit), twelve words: ra, sp, fp, s0..s7, gp.
inline constexpr unsigned kJmpBufRa = 0;
inline constexpr unsigned kJmpBufSp = 4;
inline constexpr unsigned kJmpBufFp = 8;
inline constexpr unsigned kJmpBufS0 = 12;
inline constexpr unsigned kJmpBufGp = 44;

void saveJmpBuf(Core* core, unsigned buf);

// With channel "bios" on, logs the custom exit buffer at buf (nonzero).
void traceInterruptCustomExit(Core* core, unsigned buf);

// Loads sp, fp, s0..s7 and gp from the buffer (not ra, not pc); false for buf 0.
bool enterInterruptHandlerContext(Core* core, unsigned buf);

// Runs the custom exit at buf through `run` (given the routine, the buffer's
// ra): 0 when there is nothing to run, 1 when it ended with
// ReturnFromException, 2 when it returned normally.
int dispatchInterruptCustomExit(Core* core, unsigned buf, void (*run)(Core*, unsigned));

// The `run` of the custom exit: a guest call of the routine that must not fault.
void dispatchCustomExceptionExit(Core* core, unsigned routine);

// B0 0x17: throws ReturnFromException while the custom exit runs; anywhere
// else it is a broken contract and the process aborts.
[[noreturn]] void returnFromException(bool exitActive);

}  // namespace psx::hle
