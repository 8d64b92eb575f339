#pragma once

#include <cstdint>

#include "psx/input/PadDelivery.h"

class Core;

namespace psx::input {

// Where a title's copy of the SDK pad library keeps its two receive buffers:
// fixed addresses, or a table of pointers to them that the guest fills in.
struct StockPadBuffers {
    std::uint32_t port1Buffer = 0;
    std::uint32_t port2Buffer = 0;
    std::uint32_t pointerTable = 0;  // 0: none
    std::uint32_t port2Offset = 0;   // of the port-2 pointer in the table; 0 means 4

    // Writes one delivery with ordinary guest stores.
    void deliver(Core& core, const PadDelivery& delivery) const;
};

}  // namespace psx::input
