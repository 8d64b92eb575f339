/*
 * Names the function numbers of the A0, B0 and C0 BIOS vectors that the native BIOS and the memory
 * card dispatch on.
 */
#pragma once

// The BIOS call numbers the native BIOS and the memory card serve, by vector
// (the function number is t1 of a call to 0xA0, 0xB0 or 0xC0). The libc leaf
// routines and the pad routines keep their numbers beside their tables.
namespace psx::hle {

namespace bios_a0 {
inline constexpr unsigned kSetjmp = 0x13;
inline constexpr unsigned kLongjmp = 0x14;
inline constexpr unsigned kMalloc = 0x33;
inline constexpr unsigned kFree = 0x34;
inline constexpr unsigned kCalloc = 0x37;
inline constexpr unsigned kRealloc = 0x38;
inline constexpr unsigned kInitHeap = 0x39;
// A number means something only with its vector: 0x3F is printf under A0 and puts under B0.
inline constexpr unsigned kPrintf = 0x3F;
inline constexpr unsigned kFlushCache = 0x44;
inline constexpr unsigned kGpuCommandWord = 0x49;
// LoadExec reads its file through the Hle's loadExecReader.
inline constexpr unsigned kLoadExec = 0x51;
inline constexpr unsigned kCardInitialise = 0x70;
inline constexpr unsigned kCdInitialise = 0x71;
inline constexpr unsigned kCdRemove = 0x72;
inline constexpr unsigned kCardInfo = 0xAB;
inline constexpr unsigned kCardLoad = 0xAC;
}  // namespace bios_a0

namespace bios_b0 {
inline constexpr unsigned kDeliverEvent = 0x07;
inline constexpr unsigned kOpenEvent = 0x08;
inline constexpr unsigned kCloseEvent = 0x09;
inline constexpr unsigned kWaitEvent = 0x0A;
inline constexpr unsigned kTestEvent = 0x0B;
inline constexpr unsigned kEnableEvent = 0x0C;
inline constexpr unsigned kDisableEvent = 0x0D;
inline constexpr unsigned kOpenThread = 0x0E;
inline constexpr unsigned kCloseThread = 0x0F;
inline constexpr unsigned kChangeThread = 0x10;
inline constexpr unsigned kOldPadInitAndStart = 0x15;
inline constexpr unsigned kOldPadButtons = 0x16;
// Valid only while the custom exception exit runs; elsewhere the process aborts.
inline constexpr unsigned kReturnFromException = 0x17;
inline constexpr unsigned kSetDefaultExit = 0x18;
// Installs the jump buffer whose ra becomes the custom exit routine.
inline constexpr unsigned kSetCustomExit = 0x19;
inline constexpr unsigned kUnDeliverEvent = 0x20;
inline constexpr unsigned kOpen = 0x32;
// Seek, Read, Write and Close on descriptors 0 to 2 are answered by dispatchConsoleStream; other
// descriptors go on to the card.
inline constexpr unsigned kSeek = 0x33;
inline constexpr unsigned kRead = 0x34;
inline constexpr unsigned kWrite = 0x35;
inline constexpr unsigned kClose = 0x36;
inline constexpr unsigned kPuts = 0x3F;
inline constexpr unsigned kFirstFile = 0x42;
inline constexpr unsigned kNextFile = 0x43;
inline constexpr unsigned kErase = 0x45;
inline constexpr unsigned kInitCard = 0x4A;
inline constexpr unsigned kStartCard = 0x4B;
inline constexpr unsigned kStopCard = 0x4C;
inline constexpr unsigned kWriteCardFrame = 0x4E;
inline constexpr unsigned kReadCardFrame = 0x4F;
inline constexpr unsigned kAllowNewCard = 0x50;
inline constexpr unsigned kGetC0Table = 0x56;
inline constexpr unsigned kGetB0Table = 0x57;
// Its slot in the B0 table is kB0Table + 4 * 0x5B = 0x8000F16C, the address Hle names
// kB0ExceptionStackEntry.
inline constexpr unsigned kChangeClearPad = 0x5B;
inline constexpr unsigned kCardStatus = 0x5C;
}  // namespace bios_b0

namespace bios_c0 {
inline constexpr unsigned kEnqueueTimerAndVblankIrqs = 0x00;
inline constexpr unsigned kEnqueueSyscallHandler = 0x01;
inline constexpr unsigned kSysEnqIntRP = 0x02;
inline constexpr unsigned kSysDeqIntRP = 0x03;
inline constexpr unsigned kInstallExceptionHandlers = 0x07;
inline constexpr unsigned kSysInitMemory = 0x08;
inline constexpr unsigned kChangeClearRCnt = 0x0A;
inline constexpr unsigned kInitDefInt = 0x0C;
inline constexpr unsigned kInstallDevices = 0x12;
inline constexpr unsigned kAdjustA0Table = 0x1C;
}  // namespace bios_c0

}  // namespace psx::hle
