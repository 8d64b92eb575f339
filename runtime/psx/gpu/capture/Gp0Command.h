#pragma once

#include <cstdint>

#include "kit/gpu/hardware.h"
#include "psx/gpu/VramRect.h"

namespace psx::gpu {

// The two words after an upload's or read-back's first word: the VRAM
// position, then the size.
struct Gp0RectWords {
    std::uint32_t position = 0;
    std::uint32_t size = 0;
};

// The first word of a GP0 command: its opcode and the bits that frame it.
struct Gp0Command {
    std::uint32_t word = 0;

    std::uint8_t opcode() const { return static_cast<std::uint8_t>(word >> 24); }
    bool isPolygon() const { return (word >> 29) == 1; }
    bool isLine() const { return (word >> 29) == 2; }
    bool isSprite() const { return (word >> 29) == 3; }
    bool isCopy() const { return (word >> 29) == 4; }
    bool isUpload() const { return (word >> 29) == 5; }
    bool isReadBack() const { return (word >> 29) == 6; }
    bool isRegister() const { return opcode() >= 0xE1 && opcode() <= 0xE6; }
    bool isFill() const { return opcode() == 0x02; }
    bool isPolyLine() const { return (word & 0xE8000000) == 0x48000000; }

    bool rawTexture() const { return (word >> 24) & 1; }
    bool semiTransparent() const { return (word >> 25) & 1; }
    bool textured() const { return (word >> 26) & 1; }
    bool quad() const { return (word >> 27) & 1; }
    bool gouraud() const { return (word >> 28) & 1; }
    // A sprite's size code (bits 27-28): 0 variable, 1 1x1, 2 8x8, 3 16x16.
    std::uint32_t spriteSize() const { return (word >> 27) & 3; }

    // Words the command takes as the record tap frames it: a quad counts
    // both halves, an upload or read-back its three header words.
    std::uint32_t wordCount() const;
    // Words of a quad's first half (its first three points).
    std::uint32_t quadFirstHalfWords() const { return wordCount() - (1u + textured() + gouraud()); }
    // Words of one further poly-line point.
    std::uint32_t polyLinePointWords() const { return gouraud() ? 2 : 1; }

    // The VRAM rectangle an upload or read-back names; a size of 0 is the
    // whole axis.
    static VramRect transferRegion(Gp0RectWords words);
};

// A word that ends a poly-line when it starts a point.
constexpr bool isPolyLineTerminator(std::uint32_t word) { return (word & 0xF000F000) == 0x50005000; }

inline std::uint32_t Gp0Command::wordCount() const {
    if (isPolygon()) {
        const std::uint32_t points = quad() ? 4 : 3;
        return (points << textured()) + (gouraud() ? points : 1);
    }
    if (isLine()) {
        return gouraud() ? 4 : 3;
    }
    if (isSprite()) {
        return 2 + textured() + (spriteSize() == 0 ? 1 : 0);
    }
    if (isCopy()) {
        return 4;
    }
    if (isUpload() || isReadBack() || isFill()) {
        return 3;
    }
    return 1;
}

inline VramRect Gp0Command::transferRegion(Gp0RectWords words) {
    const std::int32_t width = static_cast<std::int32_t>(words.size & 0x3FF);
    const std::int32_t height = static_cast<std::int32_t>((words.size >> 16) & 0x1FF);
    return {static_cast<std::int32_t>(words.position & 0x3FF),
            static_cast<std::int32_t>((words.position >> 16) & 0x1FF), width == 0 ? kit::gpu::kVramWidth : width,
            height == 0 ? kit::gpu::kVramHeight : height};
}

}  // namespace psx::gpu
