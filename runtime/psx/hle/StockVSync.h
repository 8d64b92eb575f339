#pragma once

#include <cstdint>

class Core;
namespace psx::hle {
class PlatformHle;
}
namespace psx::hle {

// The title's copy of the SDK's VSync routine. Served natively it is the
// guest's frame boundary: a wait for the next field ends the guest run, and
// the native frame loop takes over.
struct StockVSync {
    std::uint32_t routine = 0;       // guest address of VSync, 0 = absent
    std::uint32_t fieldCounter = 0;  // guest address of the library's field counter word, 0 = absent

    void bind(PlatformHle& services) const;
    // VSync(a0): a negative mode reads the field counter, 1 the hsyncs since
    // the field began, 0 or more fields a wait that ends the run.
    void serve(Core& core) const;
};

}  // namespace psx::hle
