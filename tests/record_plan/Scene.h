#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kit/gpu/Rasterizer.h"
#include "psx/present/record/FrameRecord.h"

// A scene drawn twice: by the GPU model's own rasterizer and transfers
// into its VRAM, and as a frame record of the same entries, so a plan of
// the record run over the VRAM the scene began with can be held against
// the model pixel for pixel.
namespace record_plan_test {

struct Corner {
    std::int32_t x = 0, y = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    std::uint8_t u = 0, v = 0;
};

// How a primitive colours its pixels.
struct Look {
    bool textured = false;
    bool gouraud = false;
    bool semiTransparent = false;
    bool raw = false;  // textured without modulation
    std::uint16_t clutX = 0, clutY = 0;
};

class Scene {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 512;

    Scene();

    // The draw registers in force for the primitives that follow.
    psx::present::RecordDrawState state;

    // VRAM before anything is drawn, then as the model left it.
    std::vector<std::uint16_t> start;
    std::vector<std::uint16_t> vram;
    psx::present::FrameRecord record;

    // Sets both the starting VRAM and the model's.
    void setPixel(int x, int y, std::uint16_t value);

    void polygon(std::span<const Corner> corners, Look look);
    void sprite(Corner origin, int width, int height, Look look, bool flipU = false, bool flipV = false);
    void line(Corner from, Corner to, Look look);
    void fill(int x, int y, int width, int height, std::uint16_t colour);
    void copy(int srcX, int srcY, int dstX, int dstY, int width, int height);
    void upload(int x, int y, int width, int height, std::span<const std::uint16_t> pixels);

private:
    psx::present::DrawPrimitive primitive(psx::present::PrimitiveKind kind, std::span<const Corner> corners,
                                          Look look) const;
    kit::gpu::DrawRegisters registers(bool flipU, bool flipV) const;
    kit::gpu::Shading shading(const Look& look) const;
    // The palette at the look's CLUT position, as the model's cache loads it
    // and as the record keeps it.
    std::array<std::uint16_t, 256> palette(const Look& look) const;
    void keepPalette(psx::present::DrawPrimitive& primitive, const Look& look);
};

}  // namespace record_plan_test
