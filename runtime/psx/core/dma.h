#pragma once

#include <cstdint>

#include "psx/core/GuestStore.h"

class Core;

// The DMA controller: every transfer runs to completion inside the guest's
// store to a channel's CHCR; completions are reported through DICR and owed
// callbacks that the HLE interrupt path serves. The MDEC pair is pumped
// (Core::mdec_dma_pump) as the decoder accepts input and produces output.
namespace psx::dma {

// The most words a CD linked list may declare; a longer list is refused whole.
inline constexpr unsigned kChainWordCap = 65536;

inline constexpr std::uint32_t kChcrStart = 1u << 24;

inline unsigned syncMode(std::uint32_t chcr) { return (chcr >> 9) & 3; }

// Words a block transfer moves: blocks times block size, computed in 64 bits
// and capped at the size of main RAM.
std::uint32_t blockWords(std::uint32_t bcr);

// DICR as it reads: bit 31 set when forced, or when the master enable is on
// and some channel has both its enable and its flag.
std::uint32_t dicrWithMaster(std::uint32_t dicr);

// The DICR after a guest store: enables and low bits replaced in the written
// byte lanes, flags acknowledged by written ones.
std::uint32_t storeDicr(std::uint32_t old, psx::core::GuestStore store);

// Total words of a CD linked list starting at `madr`; `madrAfter` receives
// where MADR ends up and `refused` whether the list exceeds kChainWordCap.
std::uint32_t chainWords(Core& core, std::uint32_t madr, std::uint32_t* madrAfter, bool* refused);

// The DMA register file at 0x1F801080-0x1F8010F7; false when the address is not a DMA register.
bool readRegister(Core& core, unsigned address, unsigned& value);
bool writeRegister(Core& core, psx::core::GuestStore store);

// Channel n finished: flag it in DICR and owe its callback when it is armed.
void completeChannel(Core& core, unsigned channel);

}  // namespace psx::dma
