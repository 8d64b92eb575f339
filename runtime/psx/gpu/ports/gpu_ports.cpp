#include "psx/gpu/ports/gpu_ports.h"

#include <optional>

#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/scene_log.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/OrderingTableWalk.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::gpu {
namespace {

constexpr std::uint32_t kWordAddressMask = 0x1FFFFC;
constexpr std::uint32_t kCachedSegment = 0x80000000;

// Pictures the display presenter has built: the machine's display frame number.
std::int64_t builtPictures(const Core& core) {
    return core.devices.attached() ? core.devices.displayPresenter->frameCount() : 0;
}

std::uint32_t displayFieldNumber(const Core& core) {
    return core.devices.attached() ? static_cast<std::uint32_t>(core.devices.timing->displayField().field) : 0;
}

// The performance meter has no phase of the GPU device's own: a transfer,
// the record tap's work on it included, is charged to "other" as a whole,
// so that the meter reads its clock per transfer, not per word. A Core
// that runs alone has no meter.
class TransferMeter {
public:
    explicit TransferMeter(const Core& core) {
        if (core.presentation.gpuPerf != nullptr) {
            scope_.emplace(core.presentation.gpuPerf, GpuPerf::Phase::other);
        }
    }

private:
    std::optional<GpuPerf::PhaseScope> scope_;
};

void showIfDue(Core& core) {
    if (core.devices.attached()) {
        core.devices.displayPresenter->showIfDue();
    }
}

void enterBucket(Core& core, GpuDevice& device, present::OtSlot slot) {
    device.enterSlot(slot, core.otTables.descending(slot.table));
}

// The bucket a node was sorted into: the table entry it is, else the one
// the title assigned to its packet.
std::optional<present::OtSlot> bucketOf(const OtTables& tables, const OtNode& node) {
    if (std::optional<present::OtSlot> slot = tables.slotOf(node.address)) {
        return slot;
    }
    return node.wordCount() > 0 ? tables.assigned(node.address) : std::nullopt;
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

// Walks the list from `head` into the device, with host packets around and
// in place of nodes and the ordering-table buckets marked in the record.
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
        // Most nodes enter no bucket, which plain tests tell: an empty
        // optional slot made for each would pass through the stack.
        if (core.otTables.mayEnterBucket(node.address, node.wordCount() > 0)) {
            if (const std::optional<present::OtSlot> slot = bucketOf(core.otTables, node)) {
                enterBucket(core, device, *slot);
            }
        }
        sendNode(core, device, walk);
        hostPackets.draw(device, node.address, true);
        if (core.otTables.anyEmptyPlaced()) {
            if (const std::optional<present::OtSlot> empty = core.otTables.emptyAfter(node.address)) {
                enterBucket(core, device, *empty);
            }
        }
    } while (walk.advance());
    device.endChain();
    device.enterSlot(std::nullopt, true);
    core.otTables.endWalk();
    hostPackets.endWalk(core);
}

}  // namespace

void gp1Write(Core& core, std::uint32_t value) {
    core.gpu->gp1(value, core.devices.attached() ? core.devices.timing->emulatedCpuTicks() : 0);
}

void dma2Block(Core& core, psx::core::GuestSpan span, std::uint32_t showEvery, bool toDevice) {
    const TransferMeter metered(core);
    GpuDevice& device = *core.gpu;
    std::uint32_t writer = 0;
    if (toDevice) {
        writer = core.ownerLedger.port(psx::present::WriterKind::block_dma);
        const std::uint64_t field = core.devices.attached() ? core.devices.timing->displayField().field : 0;
        device.noteDrawEntry(static_cast<std::uint32_t>(field));
    }
    std::uint32_t address = span.address & kWordAddressMask;
    const std::uint32_t words = span.length / 4;
    for (std::uint32_t i = 0; i < words; ++i, address = (address + 4) & kWordAddressMask) {
        if (showEvery != 0 && i % showEvery == 0 && core.devices.attached()) {
            core.devices.displayPresenter->showIfDue();
        }
        if (toDevice) {
            device.gp0(core.mem_r32(address), {address | kCachedSegment, 0, writer, std::nullopt});
        } else {
            core.mem_w32(address, device.read(), psx::cpu::ExecutableWriteSource::mapped_store);
        }
    }
}

void dma2LinkedList(Core& core, std::uint32_t madr) {
    core.renderSubstrate.lastListHead = ramOffset(madr);
    if (psx::config::gpu_scene_dump_frame() == builtPictures(core)) {
        psx::debug::logScene(core, madr);
    }
    const TransferMeter metered(core);
    submitOrderingTable(core, *core.gpu, madr);
}

}  // namespace psx::gpu
