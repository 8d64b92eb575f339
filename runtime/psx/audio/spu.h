#pragma once

#include <cstdint>

// The bus-side facade of the bound SPU device: register access and DMA.
namespace psx::audio::spu {

std::uint16_t read(std::uint32_t address);
void write(std::uint32_t address, std::uint32_t value);
void dmaWrite(const std::uint32_t* words, int count);
int dmaRead(std::uint32_t* words, int count);

}  // namespace psx::audio::spu
