#pragma once

#include <cstdint>
#include <string_view>

namespace vlm {

// One code module the game loads into a window of guest RAM.
struct OverlayModule {
    std::string_view guestName;  // as the game passes it to its loader, compared without regard to ASCII case
    std::string_view discPath;   // the file's ISO 9660 path
    std::string_view hostPath;   // its short name in logs, errors and the code-image catalog
    std::uint64_t size = 0;      // the file's exact size
    std::string_view sha256;     // lower-case hex; empty: not pinned

    // What a load of the module is checked by, as the logs say it.
    std::string_view checkedBy() const { return sha256.empty() ? "size-checked, digest not pinned" : "digest-checked"; }
};

// A window of guest RAM that holds one module at a time.
struct OverlayWindow {
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

}  // namespace vlm
