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

    std::uint8_t opcode() const { return kit::gpu::gp0Opcode(word); }
    kit::gpu::Gp0Class commandClass() const { return kit::gpu::gp0Class(word); }
    bool isPolygon() const { return commandClass() == kit::gpu::Gp0Class::polygon; }
    bool isLine() const { return commandClass() == kit::gpu::Gp0Class::line; }
    bool isSprite() const { return commandClass() == kit::gpu::Gp0Class::rectangle; }
    bool isCopy() const { return commandClass() == kit::gpu::Gp0Class::copy; }
    bool isUpload() const { return commandClass() == kit::gpu::Gp0Class::upload; }
    bool isReadBack() const { return commandClass() == kit::gpu::Gp0Class::readBack; }
    bool isRegister() const { return opcode() >= kit::gpu::kGp0DrawMode && opcode() <= kit::gpu::kGp0MaskBits; }
    bool isFill() const { return opcode() == kit::gpu::kGp0Fill; }
    bool isPolyLine() const { return isLine() && quad(); }

    bool rawTexture() const { return (word & kit::gpu::kGp0RawTexture) != 0; }
    bool semiTransparent() const { return (word & kit::gpu::kGp0SemiTransparent) != 0; }
    bool textured() const { return (word & kit::gpu::kGp0Textured) != 0; }
    bool quad() const { return (word & kit::gpu::kGp0Quad) != 0; }
    bool gouraud() const { return (word & kit::gpu::kGp0Gouraud) != 0; }
    // A sprite's size code: 0 variable, 1 1x1, 2 8x8, 3 16x16.
    std::uint32_t spriteSize() const { return (word >> kit::gpu::kGp0RectangleSizeShift) & 3; }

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

using kit::gpu::isPolyLineTerminator;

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
