#include "psx/gpu/ordering/ordering_table.h"

#include <fmt/format.h>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/OrderingTableWalk.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::gpu {
namespace {

std::uint32_t displayFieldNumber(const Core& core) {
    return core.game != nullptr ? static_cast<std::uint32_t>(core.game->timing.displayField().field) : 0;
}

void showIfDue(Core& core) {
    if (core.game != nullptr) {
        core.game->displayPresenter.showIfDue();
    }
}

void enterBucket(Core& core, GpuDevice& device, const std::optional<present::OtSlot>& slot) {
    if (slot) {
        device.enterSlot(slot, core.otTables.descending(slot->table));
    }
}

void sendNode(Core& core, GpuDevice& device, const OrderingTableWalk& walk) {
    const OtNode& node = walk.node();
    const std::span<const std::uint32_t> words = walk.words();
    const std::uint32_t writer = core.ownerLedger.ownerOf(node.address + 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t wordAddress = guestAddress(ramOffset(node.address + 4 + 4 * static_cast<std::uint32_t>(i)));
        device.gp0(words[i],
                   {wordAddress, guestAddress(node.address), writer, core.vertexPlaces.at(wordAddress, words[i])});
    }
}

}  // namespace

void submitOrderingTable(Core& core, GpuDevice& device, std::uint32_t head) {
    HostPackets& hostPackets = core.hostPackets;
    hostPackets.beginWalk(ramOffset(head));
    OrderingTableWalk walk(core, head);
    device.noteDrawEntry(displayFieldNumber(core));
    core.otTables.beginWalk();
    device.enterSlot(std::nullopt, true);
    device.beginChain(guestAddress(ramOffset(head)));
    do {
        const OtNode node = walk.node();
        showIfDue(core);
        hostPackets.draw(device, node.address, false);
        std::optional<present::OtSlot> slot = core.otTables.slotOf(node.address);
        if (!slot && node.wordCount() > 0) {
            slot = core.otTables.assigned(node.address);
        }
        enterBucket(core, device, slot);
        sendNode(core, device, walk);
        hostPackets.draw(device, node.address, true);
        enterBucket(core, device, core.otTables.emptyAfter(node.address));
    } while (walk.advance());
    device.endChain();
    device.enterSlot(std::nullopt, true);
    core.otTables.endWalk();
    hostPackets.endWalk(core);
}

void refuseDrawListCycle(Core& core, std::uint32_t node, std::string_view site, std::string_view detail) {
    if (core.game == nullptr) {
        return;
    }
    core.game->device.latchFault(psx::render::FaultCause::drawListCycle,
                                 fmt::format("0x{:08X}, refused by {}", guestAddress(ramOffset(node)), site), detail);
}

std::string guestWriterOf(const Core& core, std::uint32_t address) {
    const std::uint32_t offset = ramOffset(address);
    const psx::present::GuestWriter* writer = core.ownerLedger.writer(core.ownerLedger.ownerOf(offset));
    if (writer == nullptr) {
        return fmt::format("no recorded writer of 0x{:08X}", guestAddress(offset));
    }
    const char* kind = psx::present::writerKindName(writer->kind);
    if (writer->function != 0) {
        return fmt::format("{} writer fn 0x{:08X} block 0x{:08X} wrote 0x{:08X}", kind, writer->function, writer->block,
                           guestAddress(offset));
    }
    return fmt::format("{} writer block 0x{:08X} (its function is not on the shadow call stack) wrote 0x{:08X}", kind,
                       writer->block, guestAddress(offset));
}

}  // namespace psx::gpu
