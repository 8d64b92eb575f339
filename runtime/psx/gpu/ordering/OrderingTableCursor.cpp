#include "psx/gpu/ordering/OrderingTableCursor.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "psx/core/Core.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {
namespace {

// A node's header and the packet words after it: two cache lines at most
// for the largest primitive's packet.
constexpr std::uint32_t kPrefetchedNodeBytes = 64;

// The bytes of the node `node` links to, as far as a prefetch reaches;
// empty at the list's end.
std::span<const unsigned char> linkedNode(Core& core, const OtNode& node) {
    const std::uint32_t link = node.next();
    if (link == 0 || link == kListEnd) {
        return {};
    }
    const std::uint32_t next = ramOffset(link);
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(kPrefetchedNodeBytes, Core::kRamBytes - next));
    const unsigned char* bytes = core.host_ptr({next, length});
    return bytes != nullptr ? std::span<const unsigned char>(bytes, length) : std::span<const unsigned char>();
}

}  // namespace

OrderingTableCursor::OrderingTableCursor(Core& core, std::uint32_t head)
    : core_(core), node_{ramOffset(head), core.mem_r32(ramOffset(head))}, checkpoint_(node_.address) {}

bool OrderingTableCursor::advance() {
    const std::uint32_t link = node_.next();
    if (link == 0 || link == kListEnd) {
        return false;
    }
    const std::uint32_t next = ramOffset(link);
    const std::uint32_t header = core_.mem_r32(next);
    ++visited_;
    if (next == checkpoint_) {
        const std::string detail =
            fmt::format("node 0x{:08X} links back to it after {} nodes; {}", guestAddress(node_.address), visited_,
                        guestWriterOf(core_, node_.address));
        refuseDrawListCycle(core_, checkpoint_, "gpu/ordering_table:OrderingTableCursor::advance", detail);
        return false;
    }
    if (++steps_ == limit_) {
        checkpoint_ = next;
        limit_ *= 2;
        steps_ = 0;
    }
    node_ = {next, header};
    // A sorted list jumps across the packet pool from node to node, so the
    // next node is rarely in cache: it is asked for now, while this node's
    // packet is drawn. (The prefetch stays here: a helper doing nothing but
    // prefetch looks free of effects, and the compiler drops calls to it.)
    const std::span<const unsigned char> ahead = linkedNode(core_, node_);
    if (!ahead.empty()) {
        __builtin_prefetch(ahead.data());
        __builtin_prefetch(&ahead.back());
        // The walk asks who wrote the node's packet, as far away again.
        if (const std::uint32_t* owner = core_.ownerLedger.ownerSlot(ramOffset(node_.next()) + 4)) {
            __builtin_prefetch(owner);
        }
    }
    return true;
}
}  // namespace psx::gpu
