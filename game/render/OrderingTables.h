#pragma once

class Core;

namespace vlm {

// The game's two ordering tables, one per frame buffer, named for the frame
// record.
class OrderingTables {
public:
    static void name(Core& core);
};

}  // namespace vlm
