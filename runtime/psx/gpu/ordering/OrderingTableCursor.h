#pragma once

#include <cstdint>

#include "psx/gpu/ordering/OtNode.h"

class Core;

namespace psx::gpu {

// Steps through a guest display list node by node. A list that links back
// into itself is found without memory: the cursor compares each node with a
// checkpoint that moves ahead after 2, 4, 8... steps, so a cycle meets it
// within twice its length. A cycle is refused (the renderer latches off)
// and ends the list.
class OrderingTableCursor {
public:
    OrderingTableCursor(Core& core, std::uint32_t head);

    const OtNode& node() const { return node_; }
    // Moves to the next node; false at the end of the list or on a cycle.
    bool advance();

private:
    Core& core_;
    OtNode node_;
    std::uint32_t visited_ = 1;
    std::uint32_t checkpoint_ = 0;
    std::uint32_t limit_ = 2;
    std::uint32_t steps_ = 0;
};

}  // namespace psx::gpu
