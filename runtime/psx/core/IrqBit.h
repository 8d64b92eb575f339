#pragma once

// A bit of the interrupt status (I_STAT) and mask (I_MASK) registers. Only
// bits 0-10 exist; the machine raises VBlank, CD-ROM, the controller port and the SPU.
enum IrqBit : unsigned {
    kIrqVBlank = 0,
    kIrqGpu = 1,
    kIrqCdrom = 2,
    kIrqDma = 3,
    kIrqRootCounter0 = 4,
    kIrqRootCounter1 = 5,
    kIrqRootCounter2 = 6,
    kIrqController = 7,
    kIrqSerial = 8,
    kIrqSpu = 9,
    kIrqLightPen = 10,
};

inline constexpr unsigned kIrqRegisterMask = 0x7FF;
