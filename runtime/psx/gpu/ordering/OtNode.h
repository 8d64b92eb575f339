#pragma once

#include <cstdint>

namespace psx::gpu {

// One node of a guest display list: its header holds the next node's
// address in bits 0-23 (0xFFFFFF or 0 ends the list) and the number of
// packet words that follow it in bits 24-31.
struct OtNode {
    std::uint32_t address = 0;  // RAM offset
    std::uint32_t header = 0;

    std::uint32_t next() const { return header & 0xFFFFFF; }
    std::uint32_t wordCount() const { return header >> 24; }
};

}  // namespace psx::gpu
