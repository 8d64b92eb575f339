#pragma once

#include <cstdint>

namespace psx::gpu {

// The drawing flags of a polygon's (or line's, or sprite's) first word.
struct Gp0PrimitiveFlags {
    bool rawTexture = false;       // bit 24: texels are not modulated
    bool semiTransparent = false;  // bit 25
    bool textured = false;         // bit 26
    bool quad = false;             // bit 27
    bool gouraud = false;          // bit 28

    static constexpr Gp0PrimitiveFlags of(std::uint32_t word) {
        return {((word >> 24) & 1) != 0, ((word >> 25) & 1) != 0, ((word >> 26) & 1) != 0, ((word >> 27) & 1) != 0,
                ((word >> 28) & 1) != 0};
    }
};

}  // namespace psx::gpu
