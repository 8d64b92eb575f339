#pragma once

#include <cstdint>

namespace psx::hle {

// One BIOS event slot. The handle of slot i is 0xF1000000 + i.
struct HleEvCB {
    static constexpr std::uint32_t kModeRunHandler = 0x1000;  // run the handler when delivered
    static constexpr std::uint32_t kModeMarkOnly = 0x2000;    // only mark the slot fired

    std::uint32_t used = 0;
    std::uint32_t enabled = 0;
    std::uint32_t fired = 0;
    std::uint32_t cls = 0;  // the event class
    std::uint32_t spec = 0;
    std::uint32_t mode = 0;
    std::uint32_t handler = 0;
};

}  // namespace psx::hle
