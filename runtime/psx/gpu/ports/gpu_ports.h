#pragma once

#include <cstdint>

#include "psx/core/GuestSpan.h"

class Core;

// The machine's GPU port and DMA entry points.
namespace psx::gpu {

// One GP1 command to the machine's GPU at the current emulated time.
void gp1Write(Core& core, std::uint32_t value);
// A block-mode GPU DMA of span.length / 4 words between guest RAM and the
// GPU, completed before it returns; a due picture may be shown every
// `showEvery` words (0: never).
void dma2Block(Core& core, psx::core::GuestSpan span, std::uint32_t showEvery, bool toDevice);
// A linked-list GPU DMA starting at `madr`, completed before it returns.
void dma2LinkedList(Core& core, std::uint32_t madr);

}  // namespace psx::gpu
