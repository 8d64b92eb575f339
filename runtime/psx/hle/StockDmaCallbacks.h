#pragma once

#include <cstdint>

class Core;
class Hle;

namespace psx::hle {

// The title's copy of the SDK's table of seven per-channel DMA completion
// callbacks. Once bound, the interrupt path takes the owed callbacks from it
// and runs them only while the guest lets its DMA interrupt through.
struct StockDmaCallbacks {
    std::uint32_t table = 0;  // guest address of the table, 0 = absent

    // Makes this the BIOS's table; nothing is entered in the platform services.
    void bind(Hle& hle) const;
    // The callback of a channel (0-6), 0 when there is none.
    unsigned callback(Core& core, unsigned channel) const;
    // Whether the guest's DMA interrupt (I_MASK bit 3) is enabled.
    static bool handlerRuns(const Core& core);
};

}  // namespace psx::hle
