#include "psx/gpu/ordering/OrderingTableCursor.h"

#include <fmt/format.h>

#include "psx/core/Core.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {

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
    return true;
}

}  // namespace psx::gpu
