#pragma once

#include <cstdint>

#include "psx/frame/CpuTicks.h"

namespace psx::cd {

// The console's CD-ROM controller at its four registers and on DMA channel 3.
// The CD issue fills it in; until then it is a drive with no disc that never
// answers, never raises its interrupt and has no deadlines.
class CdController {
public:
    using TickSource = psx::frame::CpuTicks (*)(void* context);

    std::uint8_t read(unsigned reg) {
        (void)reg;
        return 0;
    }
    void write(unsigned reg, std::uint8_t value) {
        (void)reg;
        (void)value;
    }
    // Fills `count` words (zero beyond the data FIFO) and returns how many came from the FIFO.
    unsigned dmaRead(std::uint32_t* words, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            words[i] = 0;
        return 0;
    }
    void reset() { index_ = 0; }
    void bindTickSource(void* context, TickSource source) {
        tickContext_ = context;
        tickSource_ = source;
    }
    // Runs what is due now; true when a response became current.
    bool service() { return false; }
    bool nextDeadlineTicks(psx::frame::CpuTicks& out) const {
        (void)out;
        return false;
    }

    // The index register (the register bank of reads and writes).
    unsigned bank() const { return index_; }
    // The head position (current LBA).
    std::uint32_t headLba() const { return 0; }
    // The interrupt edge toward I_STAT bit 2, consumed by the machine's interrupt latch.
    bool irqPending() const { return irqPending_; }
    void clearIrqPending() { irqPending_ = false; }

private:
    unsigned index_ = 0;
    bool irqPending_ = false;
    void* tickContext_ = nullptr;
    TickSource tickSource_ = nullptr;
};

}  // namespace psx::cd
