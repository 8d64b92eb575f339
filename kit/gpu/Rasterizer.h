#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kit/gpu/DrawRegisters.h"
#include "kit/gpu/hardware.h"

namespace kit::gpu {

// One corner of a primitive: position after the draw offset, colour and
// texture coordinates.
struct Vertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
};

// How a primitive colours its pixels.
struct Shading {
    bool textured = false;
    bool gouraud = false;
    bool semiTransparent = false;
    // Textured without modulation: texels are written as they are.
    bool raw = false;
};

// Draws polygons, lines and sprites into VRAM under the draw registers, as
// the console does: pixel centres on integer coordinates with the left and
// top edges inside, the draw area inclusive, texel 0 transparent, blending
// only where the texel's bit 15 is set, and the mask bits.
class Rasterizer {
public:
    // `clut` is the GPU's CLUT cache; `undrawnRowParity` the row parity the
    // interlaced display keeps from being drawn, or -1; `dither` whether the
    // model dithers (the switch and E1 bit 9 both on).
    Rasterizer(std::uint16_t* vram, const DrawRegisters& registers, const std::uint16_t* clut, int undrawnRowParity,
               bool dither);

    void triangle(const std::array<Vertex, 3>& corners, Shading shading);
    void line(const Vertex& from, const Vertex& to, Shading shading);
    // `origin` is the top-left corner; u and v step by one texel per pixel,
    // backwards under the E1 flips.
    void sprite(const Vertex& origin, int width, int height, Shading shading);

private:
    struct Colour {
        int r, g, b;
    };

    // One row of a primitive, its ends included.
    struct Span {
        int y, left, right;
    };

    // Where texels come from: nowhere, or a 4-bit, 8-bit or 15-bit page.
    enum class TexelSource : std::uint8_t {
        untextured,
        clut4,
        clut8,
        direct15,
    };
    // A triangle's or sprite's rows and what is interpolated along them,
    // worked out once per primitive.
    struct TriangleRows;
    struct SpriteRows;
    // Routines that draw a whole triangle or sprite under one shading. Every
    // choice that holds for a whole primitive (texel source, Gouraud,
    // modulation, semi-transparency) is made once, in picking the routine,
    // rather than again for every row or pixel.
    using TriangleRoutine = void (Rasterizer::*)(TriangleRows& rows);
    using SpriteRoutine = void (Rasterizer::*)(const SpriteRows& rows);
    template <TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
    void drawTriangle(TriangleRows& rows);
    template <TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent, bool Dithered>
    void drawTriangleRows(TriangleRows& rows);
    template <TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
    void drawSprite(const SpriteRows& rows);
    // A primitive's page, window and CLUT, copied out of the rasterizer for
    // its pixel loops.
    struct Texels;
    Texels texels(const std::uint16_t* clut) const;
    // The pixels of one span, `colours` and `texelWalk` giving each pixel's
    // colour and texture coordinates from the left end on.
    template <TexelSource Source, bool Modulated, bool SemiTransparent, bool Dithered, class Colours, class TexelWalk>
    void drawPixels(const Span& span, Colours colours, TexelWalk texelWalk, const Texels& texels);
    // A flat, untextured, opaque span without mask check.
    void fillSpan(const Span& span, std::uint16_t colour);
    template <std::size_t... Index>
    static constexpr std::array<TriangleRoutine, sizeof...(Index)> triangleRoutines(std::index_sequence<Index...>);
    template <std::size_t... Index>
    static constexpr std::array<SpriteRoutine, sizeof...(Index)> spriteRoutines(std::index_sequence<Index...>);
    // The routine that draws a primitive of a shading, and the CLUT it reads.
    struct Routine {
        std::size_t index;
        const std::uint16_t* clut;
    };
    // `flatColour` is the colour of a flat primitive, `dither` whether the
    // primitive is dithered. A flat, undithered, modulated primitive of a
    // 4-bit page may be drawn unmodulated from its CLUT modulated once.
    Routine routine(Shading shading, const Vertex& flatColour, bool dither);
    // Modulates the 4-bit CLUT by `colour` into `shadedClut_`, unless a texel
    // would turn into the transparent 0 by it.
    bool shadeClut(const Vertex& colour);

    bool rowDrawn(int y) const { return y != undrawnRow(y); }
    int undrawnRow(int y) const { return undrawnRowParity_ >= 0 && (y & 1) == undrawnRowParity_ ? y : -1; }
    bool insideArea(int x, int y) const;

    std::uint16_t shade(Colour colour, int x, int y, bool dither) const;
    std::uint16_t modulate(std::uint16_t texel, Colour colour, int x, int y, bool dither) const;
    // The same undithered, for colour channels in 0-255.
    static std::uint16_t modulateByTable(std::uint16_t texel, Colour colour);
    // One pixel of a line: the colour, blended when `blend`, written unless
    // the mask check refuses it.
    void put(int x, int y, std::uint16_t colour, bool blend);

    std::uint16_t* vram_;
    const DrawRegisters& registers_;
    const std::uint16_t* clut_;
    int undrawnRowParity_;
    bool dither_;
    bool checkMask_;
    std::uint16_t maskOr_;
    int blendMode_;
    int pageX_;
    int pageY_;
    // The texture window as the bits of u and v kept and the bits set.
    int windowKeepU_;
    int windowKeepV_;
    int windowSetU_;
    int windowSetV_;
    std::array<std::uint16_t, kClutEntries4Bit> shadedClut_;
};

// VRAM transfers that ignore the draw area: a fill of whole 16-pixel
// columns (wrapping, mask bits neither checked nor set, undrawn rows
// skipped), a copy moving each row in 128-pixel pieces read before they are
// written, under the mask bits.
void fillRectangle(std::uint16_t* vram, std::uint32_t colourWord, std::uint32_t position, std::uint32_t size,
                   int undrawnRowParity);
void copyRectangle(std::uint16_t* vram, std::uint32_t source, std::uint32_t destination, std::uint32_t size,
                   bool setMask, bool checkMask);
// The pixels of a rectangle of at most VRAM's size, wrapping at its edges,
// row after row into `out`.
void readRectangle(const std::uint16_t* vram, int x, int y, int width, int height, std::uint16_t* out);

}  // namespace kit::gpu
