#pragma once

#include <array>
#include <cstdint>

#include "kit/gpu/DrawRegisters.h"
#include "kit/gpu/Rasterizer.h"
#include "kit/gpu/VramRectangle.h"

namespace kit::gpu {

enum class DrawKind : std::uint8_t {
    triangle,
    line,
    sprite,
    fill,
    copy,
    capture,
};

// One command's drawing, handed to the drawing thread: everything the
// drawing reads that the command stream may change before it is drawn
// (the draw registers, the CLUT, the dither switch, the undrawn rows) is
// held here by value, so the job draws as it would have the moment its
// command was complete. Each job has cache lines of its own, so writing
// one does not take a line from under the drawing of the one before.
struct alignas(64) DrawJob {
    DrawKind kind = DrawKind::triangle;
    Shading shading;
    bool dither = false;
    int undrawnRowParity = -1;
    DrawRegisters registers;
    // The CLUT cache as it was; it stays unchanged until the job is drawn.
    const std::uint16_t* clut = nullptr;
    // A triangle's corners, a line's ends ([0] to [1]) or a sprite's
    // top-left corner ([0]).
    std::array<Vertex, 3> corners;
    int width = 0;
    int height = 0;
    // A fill's colour, position and size; a copy's source, destination and
    // size, as the command words give them; a capture's corner (x, y).
    std::array<std::uint32_t, 3> words{};
    // Where a capture puts its rectangle's pixels, `width` x `height`.
    std::uint16_t* capturedPixels = nullptr;

    void draw(std::uint16_t* vram) const;
    // The VRAM the drawing may write, and what it may read besides.
    VramRectangle writes() const;
    VramRectangle reads() const;
};

}  // namespace kit::gpu
