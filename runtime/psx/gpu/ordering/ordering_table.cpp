/*
 * Holds two answers shared by display-list walkers: latching a draw-list cycle fault on the
 * renderer, and describing which guest code last wrote a word.
 */
#include "psx/gpu/ordering/ordering_table.h"

#include <fmt/format.h>

#include "psx/core/Core.h"
#include "psx/render/RenderDevice.h"

namespace psx::gpu {

void refuseDrawListCycle(Core& core, std::uint32_t node, std::string_view site, std::string_view detail) {
    // Without attached devices there is no renderer to latch, so the cycle is not reported.
    if (!core.devices.attached()) {
        return;
    }
    core.devices.renderDevice->latchFault(psx::render::FaultCause::drawListCycle,
                                          fmt::format("0x{:08X}, refused by {}", guestAddress(ramOffset(node)), site),
                                          detail);
}

std::string guestWriterOf(const Core& core, std::uint32_t address) {
    const std::uint32_t offset = ramOffset(address);
    // The ledger maps the offset to an owner and the owner to a writer record; null means no
    // writer is recorded.
    const psx::present::GuestWriter* writer = core.ownerLedger.writer(core.ownerLedger.ownerOf(offset));
    if (writer == nullptr) {
        return fmt::format("no recorded writer of 0x{:08X}", guestAddress(offset));
    }
    const char* kind = psx::present::writerKindName(writer->kind);
    // A zero function means the writing block's function is unknown, so only the block is named.
    if (writer->function != 0) {
        return fmt::format("{} writer fn 0x{:08X} block 0x{:08X} wrote 0x{:08X}", kind, writer->function, writer->block,
                           guestAddress(offset));
    }
    return fmt::format("{} writer block 0x{:08X} (its function is not on the shadow call stack) wrote 0x{:08X}", kind,
                       writer->block, guestAddress(offset));
}

}  // namespace psx::gpu
