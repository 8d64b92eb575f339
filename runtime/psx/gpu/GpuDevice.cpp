/*
 * Models the GPU ports minimally: GP0 words and draw entries are ignored, GPUREAD gives 0, GPUSTAT
 * one fixed word, and only GP1 display-mode writes are kept.
 */
#include "psx/gpu/GpuDevice.h"

namespace psx::gpu {
namespace {

constexpr std::uint32_t kReadyForCommandsAndDma = 0x1C000000;

}  // namespace

void GpuDevice::gp0(std::uint32_t, const Gp0Origin&) {}

// Command 0x00 clears the mode; 0x08 keeps the low 24 bits, whose bit 3 displayArea reads as PAL.
void GpuDevice::gp1(std::uint32_t word, psx::frame::CpuTicks) {
    const std::uint32_t command = word >> 24;
    if (command == 0x00)
        displayMode_ = 0;
    else if (command == 0x08)
        displayMode_ = word & 0xFFFFFF;
}

std::uint32_t GpuDevice::read() { return 0; }

std::uint32_t GpuDevice::status(psx::frame::CpuTicks) { return kReadyForCommandsAndDma; }

void GpuDevice::noteDrawEntry(std::uint32_t) {}

DisplayArea GpuDevice::displayArea() const { return {(displayMode_ & 0x08) != 0}; }

}  // namespace psx::gpu
