#pragma once

#include <array>
#include <cstdint>

namespace psx::cpu {

// The shadow call stack kept at every block entry: which guest function is
// running, for vertex places and store attribution. The executor's block
// callback feeds it.
struct GuestWriterLatch {
    struct Frame {
        std::uint32_t entry = 0;
        std::uint32_t returnAddress = 0;
    };

    std::array<Frame, 64> frames{};
    std::uint64_t depth = 0;
    std::uint32_t currentBlock = 0;
    std::uint32_t lastRa = 0;
    std::uint32_t lastRaInstruction = 0;
};

}  // namespace psx::cpu
