#pragma once

class Core;

namespace vlm {

// The game's two ordering tables, named for the frame record. Until they
// are named here, the record knows no table of the title.
class OrderingTables {
public:
    static void name(Core&) {}
};

}  // namespace vlm
