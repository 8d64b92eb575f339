/*
 * Lets the BIOS find the title's DMA callback table: bind records it in the Hle, and callback
 * reads one channel's word at table + 4 * channel.
 */
#include "psx/hle/StockDmaCallbacks.h"

#include "psx/core/Core.h"
#include "psx/hle/Hle.h"

namespace psx::hle {

void StockDmaCallbacks::bind(Hle& hle) const { hle.stockDmaCallbacks = this; }

unsigned StockDmaCallbacks::callback(Core& core, unsigned channel) const {
    const std::uint32_t slot = table + 4 * channel;
    return table == 0 || slot == 0 ? 0 : core.mem_r32(slot);
}

bool StockDmaCallbacks::handlerRuns(const Core& core) { return (core.iMask & (1u << kIrqDma)) != 0; }

}  // namespace psx::hle
