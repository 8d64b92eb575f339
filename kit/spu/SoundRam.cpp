/*
 * Keeps the shared interrupt line in step with the flag: the line rises only when the flag goes
 * from clear to set, and falls when disabling acknowledges a set flag.
 */
#include "kit/spu/SoundRam.h"

#include "kit/spu/spu.h"

namespace kit::spu {

void SoundRam::setIrqEnabled(bool enabled) {
    irqEnabled_ = enabled;
    if (!enabled && irqFlag_) {
        irqFlag_ = false;
        IRQ_Assert(kIrqLine, 0);
    }
}

void SoundRam::resetInterrupt() {
    irqUnit_ = 0;
    setIrqEnabled(false);
}

void SoundRam::settleLineAfterLoad() {
    if (!irqFlag_) {
        IRQ_Assert(kIrqLine, 0);
    }
}

void SoundRam::raiseIrq() {
    if (!irqFlag_) {
        irqFlag_ = true;
        IRQ_Assert(kIrqLine, 1);
    }
}

}  // namespace kit::spu
