/*
 * Writes one pad delivery into the guest's two receive buffers as ordinary guest stores. target
 * finds each buffer: a non-zero pointer the guest stored in its table wins over the fixed address.
 * Port 1 gets record bytes 0 to 3 and port 2 gets bytes 4 to 7. When no second pad is present,
 * port 2 gets a single no-controller byte instead.
 */
#include "psx/input/StockPadBuffers.h"

#include "psx/core/Core.h"

namespace psx::input {

namespace {

constexpr auto kSource = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint8_t kNoController = 0xFF;

// The guest's pointer in the table when it has set one, else the fixed buffer.
std::uint32_t target(Core& core, std::uint32_t table, std::uint32_t offset, std::uint32_t fixed) {
    // A zero table means no table is set. A zero pointer read from the table means the guest has
    // not filled that slot yet. Both cases fall back to the fixed address.
    if (table != 0) {
        if (const std::uint32_t pointer = core.mem_r32(table + offset); pointer != 0) {
            return pointer;
        }
    }
    return fixed;
}

}  // namespace

void StockPadBuffers::deliver(Core& core, const PadDelivery& delivery) const {
    // An address of 0 means this port has no buffer, so its bytes are skipped; port 2 is still
    // served.
    if (const std::uint32_t port1 = target(core, pointerTable, 0, port1Buffer); port1 != 0) {
        for (unsigned i = 0; i < 4; ++i) {
            core.mem_w8(port1 + i, delivery.records[i], kSource);
        }
    }
    // A port2Offset of 0 stands for 4, the slot right after port 1's pointer at offset 0.
    const std::uint32_t port2 = target(core, pointerTable, port2Offset != 0 ? port2Offset : 4, port2Buffer);
    if (port2 == 0) {
        return;
    }
    if (!delivery.port2Present) {
        // Only the first byte is written; the other three keep whatever the buffer held.
        core.mem_w8(port2, kNoController, kSource);
        return;
    }
    for (unsigned i = 0; i < 4; ++i) {
        core.mem_w8(port2 + i, delivery.records[4 + i], kSource);
    }
}

}  // namespace psx::input
