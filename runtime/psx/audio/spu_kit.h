#pragma once

#include <cstdint>

class Core;
namespace psx::audio {
class SpuDevice;
}
// The sound processor as the bus, the DMA controller and the audio output
// reach it: every operation works on the bound SPU device (SpuDevice::bound),
// and with none bound goes straight to the kit, which then does nothing.
namespace psx::audio::spu {

// The kit's SPU_Init and SPU_Power on the booting machine's own device, run
// once at boot before the machine is bound; another machine's bound SPU is
// left as it is.
void init(SpuDevice& device);

std::uint16_t read(std::uint32_t address);
void write(std::uint32_t address, std::uint32_t value);
void dmaWrite(const std::uint32_t* words, int count);
int dmaRead(std::uint32_t* words, int count);

// Bracket one display field: finishField closes the field just run with its
// planned clocks, beginField opens the next at emulated CPU tick `now`.
void beginField(std::uint64_t now, std::int32_t fieldClocks);
void finishField(std::int32_t clocks);

// Moves the stereo frames made since the last render (interleaved left,
// right) into `buffer`, at most `maxFrames`; returns how many.
int render(std::int16_t* buffer, int maxFrames);

// Bit 9 of the line levels of the SPU device `core` is lent = level; a
// rising edge raises interrupt 9.
void raiseIrq(Core& core, bool level);

}  // namespace psx::audio::spu
