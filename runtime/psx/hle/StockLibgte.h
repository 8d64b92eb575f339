#pragma once

#include <cstdint>

class Core;
namespace psx::hle {
class PlatformHle;
}
namespace psx::hle {

// The title's copies of the SDK's GTE set-up routines SetGeomOffset(x, y) and
// SetGeomScreen(h), served through the GTE bridge so that the machine
// remembers the projection for re-projection.
struct StockLibgte {
    std::uint32_t geomOffsetRoutine = 0;  // SetGeomOffset, 0 = absent
    std::uint32_t geomScreenRoutine = 0;  // SetGeomScreen, 0 = absent

    void bind(PlatformHle& services) const;
    // a0 = x, a1 = y; leaves a0 = x << 16 and a1 = y << 16 as the guest routine does.
    static void setGeomOffset(Core& core);
    // a0 = h.
    static void setGeomScreen(Core& core);
};

}  // namespace psx::hle
