#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "psx/gpu/capture/GtePlace.h"

namespace psx::gpu {

// The words of one GP0 command and the GTE places of its first words: the
// place at index i belongs to word i, and the places may be fewer than the
// words, or none.
struct PacketView {
    std::span<const std::uint32_t> words;
    std::span<const std::optional<GtePlace>> places;
};

}  // namespace psx::gpu
