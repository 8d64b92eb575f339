#pragma once

#include <cstdint>

#include "kit/gpu/hardware.h"

namespace psx::gpu {

// The drawing flags of a polygon's (or line's, or sprite's) first word.
struct Gp0PrimitiveFlags {
    bool rawTexture = false;  // texels are not modulated
    bool semiTransparent = false;
    bool textured = false;
    bool quad = false;
    bool gouraud = false;

    static constexpr Gp0PrimitiveFlags of(std::uint32_t word) {
        return {(word & kit::gpu::kGp0RawTexture) != 0, (word & kit::gpu::kGp0SemiTransparent) != 0,
                (word & kit::gpu::kGp0Textured) != 0, (word & kit::gpu::kGp0Quad) != 0,
                (word & kit::gpu::kGp0Gouraud) != 0};
    }
};

}  // namespace psx::gpu
