#pragma once

#include <cstdint>

class Core;
namespace psx::hle {
class PlatformHle;
}
namespace psx::hle {

// Three routines of the title's copy of the SDK's graphics library. The
// emulated GPU completes every command at once, so the first and third (the
// waits) return at once, and the second arms the library's command timeout
// so that it never expires.
struct StockLibgpu {
    std::uint32_t first = 0;  // routine addresses, 0 = absent
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint32_t timeoutLimit = 0;    // guest address of the timeout limit word, 0 = absent
    std::uint32_t timeoutCounter = 0;  // guest address of the timeout counter word, 0 = absent

    // Makes this the platform services' graphics library and binds its routines.
    void bind(PlatformHle& services) const;
    // Limit 0x7FFFFFFF, counter 0; v0 is left as it is.
    void armTimeout(Core& core) const;
};

}  // namespace psx::hle
