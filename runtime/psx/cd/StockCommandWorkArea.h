#pragma once

#include <cstdint>

class Core;

namespace psx::cd {

// The CD library's own state variables in guest memory, which its guest
// code reads back after a command; each is a guest address, 0 = not kept.
struct StockCommandWorkArea {
    std::uint32_t position = 0;  // 4 bytes: the last Setloc's BCD minute, second, frame (and a pad byte)
    std::uint32_t mode = 0;      // 1 byte: the last Setmode's mode
    std::uint32_t command = 0;   // 1 byte: the last command issued

    // Leaves the variables as the library's own command issue would: the
    // command byte, and a Setloc's position or a Setmode's mode from the
    // guest's parameter bytes at `parameters` (0 = none).
    void publish(Core& core, std::uint8_t commandByte, std::uint32_t parameters) const;
};

}  // namespace psx::cd
