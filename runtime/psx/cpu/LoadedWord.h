#pragma once

#include <cstdint>

namespace psx::cpu {

// A word the guest loaded, offered to the face-sort rules.
struct LoadedWord {
    std::uint32_t function = 0;
    std::uint32_t instruction = 0;
    std::uint32_t value = 0;
};

}  // namespace psx::cpu
