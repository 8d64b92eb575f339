/*
 * Routes SPU register, DMA and field-timing calls to whichever device is bound at the moment of
 * the call, and falls back to the kit's own SPU functions when none is bound; render always reads
 * the kit. The kit's interrupt callback is steered back to the bound device's core, so SPU
 * interrupts reach the machine that owns that device.
 */
#include "psx/audio/spu_kit.h"

#include "kit/spu/spu.h"
#include "psx/audio/SpuDevice.h"
#include "psx/core/Core.h"
#include "psx/core/IrqBit.h"

namespace psx::audio::spu {

void init(SpuDevice& device) { device.resetKit(); }

std::uint16_t read(std::uint32_t address) {
    if (SpuDevice* device = SpuDevice::bound()) {
        return device->read(address);
    }
    // Register offsets reach the kit modulo 0x400, and writes keep only their low 16 bits.
    return SPU_Read(0, address & 0x3FF);
}

void write(std::uint32_t address, std::uint32_t value) {
    if (SpuDevice* device = SpuDevice::bound()) {
        device->write(address, value);
        return;
    }
    SPU_Write(0, address & 0x3FF, static_cast<std::uint16_t>(value));
}

void dmaWrite(const std::uint32_t* words, int count) {
    if (SpuDevice* device = SpuDevice::bound()) {
        device->dmaWrite(words, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        SPU_WriteDMA(words[i]);
    }
}

int dmaRead(std::uint32_t* words, int count) {
    if (SpuDevice* device = SpuDevice::bound()) {
        return device->dmaRead(words, count);
    }
    for (int i = 0; i < count; ++i) {
        words[i] = SPU_ReadDMA();
    }
    return count;
}

void beginField(std::uint64_t now, std::int32_t fieldClocks) {
    if (SpuDevice* device = SpuDevice::bound()) {
        device->beginField(now, fieldClocks);
    }
}

void finishField(std::int32_t clocks) {
    if (SpuDevice* device = SpuDevice::bound()) {
        device->finishField(clocks);
    }
}

int render(std::int16_t* buffer, int maxFrames) { return SPU_Render(buffer, maxFrames); }

void raiseIrq(Core& core, bool level) {
    if (core.devices.attached()) {
        core.devices.spu->setIrqLine(core, level);
    }
}

}  // namespace psx::audio::spu

// Lines other than the SPU's are ignored, as is any call while no bound device has a core; only
// the low byte of level counts, so a level of 0x100 reads as low.
extern "C" void IRQ_Assert(int line, unsigned level) {
    if (line != kIrqSpu) {
        return;
    }
    const psx::audio::SpuDevice* device = psx::audio::SpuDevice::bound();
    if (device == nullptr || device->core() == nullptr) {
        return;
    }
    psx::audio::spu::raiseIrq(*device->core(), (level & 0xFF) != 0);
}
