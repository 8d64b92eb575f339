#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kit/spu/hardware.h"

namespace kit::spu {

// The 512 KiB of sound RAM and the interrupt that watches it: while
// enabled, any access by a voice, the reverb, the capture buffers or a
// transfer to the 8-byte unit named by the IRQ address sets the interrupt
// flag, and setting it raises the interrupt line.
class SoundRam {
public:
    std::uint16_t read(std::uint32_t index) {
        watch(index);
        return (*words_)[index & kRamMask];
    }

    void write(std::uint32_t index, std::uint16_t value) {
        watch(index);
        (*words_)[index & kRamMask] = value;
    }

    // A read that no interrupt watches: the voices watch a block as a whole.
    std::uint16_t peek(std::uint32_t index) const { return (*words_)[index & kRamMask]; }

    void watchBlock(std::uint32_t index) {
        watch(index);
        watch(index + kBlockHalfwords / 2);
    }

    void setIrqAddress(std::uint16_t units) { irqUnit_ = units; }
    // Disabling also acknowledges the flag, lowering the line.
    void setIrqEnabled(bool enabled);
    bool irqFlag() const { return irqFlag_; }

    void clear() { words_->fill(0); }
    void resetInterrupt();
    // After a state is loaded: the line follows a clear flag down, and never
    // rises by itself.
    void settleLineAfterLoad();

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(*words_);
        archive.field(irqUnit_);
        archive.field(irqEnabled_);
        archive.field(irqFlag_);
    }

private:
    void watch(std::uint32_t index) {
        if (irqEnabled_ && ((index & kRamMask) >> 2) == irqUnit_) {
            raiseIrq();
        }
    }
    void raiseIrq();

    // On the heap, so that a processor can be reset around its RAM cheaply.
    std::unique_ptr<std::array<std::uint16_t, kRamHalfwords>> words_ =
        std::make_unique<std::array<std::uint16_t, kRamHalfwords>>();
    std::uint16_t irqUnit_ = 0;
    bool irqEnabled_ = false;
    bool irqFlag_ = false;
};

}  // namespace kit::spu
