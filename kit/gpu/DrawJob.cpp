#include "kit/gpu/DrawJob.h"

#include <algorithm>

namespace kit::gpu {
namespace {

// VRAM pixels across a texture page of each depth: four 4-bit or two 8-bit
// texels share a pixel.
constexpr std::array<int, 3> kPagePixelsAcross = {64, 128, 256};
constexpr int kPageRows = 256;

VramRectangle transferRectangle(std::uint32_t position, std::uint32_t size) {
    return {transferX(position), transferY(position), transferWidth(size), transferHeight(size)};
}

// The box between two corners (included) that the draw area keeps.
VramRectangle insideDrawArea(const DrawRegisters& registers, int x0, int y0, int x1, int y1) {
    return VramRectangle::ofClippedBox(std::max<int>(x0, registers.areaX0), std::max<int>(y0, registers.areaY0),
                                       std::min<int>(x1, registers.areaX1), std::min<int>(y1, registers.areaY1));
}

}  // namespace

void DrawJob::draw(std::uint16_t* vram) const {
    switch (kind) {
        case DrawKind::triangle:
            Rasterizer(vram, registers, clut, undrawnRowParity, dither).triangle(corners, shading);
            return;
        case DrawKind::line:
            Rasterizer(vram, registers, clut, undrawnRowParity, dither).line(corners[0], corners[1], shading);
            return;
        case DrawKind::sprite:
            Rasterizer(vram, registers, clut, undrawnRowParity, dither).sprite(corners[0], width, height, shading);
            return;
        case DrawKind::fill:
            fillRectangle(vram, words[0], words[1], words[2], undrawnRowParity);
            return;
        case DrawKind::copy:
            copyRectangle(vram, words[0], words[1], words[2], registers.setMask, registers.checkMask);
            return;
        case DrawKind::capture:
            readRectangle(vram, static_cast<int>(words[0]), static_cast<int>(words[1]), width, height, capturedPixels);
            return;
    }
}

// Primitives draw only inside the draw area, and there only between their
// corners: a triangle's pixels lie inside its corners' box, a line's
// between its ends, a sprite's from its origin on. Fills and copies ignore
// the draw area and take the rectangles their words give. A capture writes
// only its own store.
VramRectangle DrawJob::writes() const {
    switch (kind) {
        case DrawKind::triangle: {
            const auto [left, right] = std::minmax({corners[0].x, corners[1].x, corners[2].x});
            const auto [top, bottom] = std::minmax({corners[0].y, corners[1].y, corners[2].y});
            return insideDrawArea(registers, left, top, right, bottom);
        }
        case DrawKind::line:
            return insideDrawArea(registers, std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                                  std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y));
        case DrawKind::sprite:
            return insideDrawArea(registers, corners[0].x, corners[0].y, corners[0].x + width - 1,
                                  corners[0].y + height - 1);
        case DrawKind::fill:
            return {fillX(words[1]), transferY(words[1]), fillWidth(words[2]), fillHeight(words[2])};
        case DrawKind::copy:
            return transferRectangle(words[1], words[2]);
        case DrawKind::capture:
            return {};
    }
    return {};
}

// Blending and the mask check read only pixels the primitive may write;
// texels come from the page, and CLUT entries from the job's own copy.
VramRectangle DrawJob::reads() const {
    switch (kind) {
        case DrawKind::fill:
            return {};
        case DrawKind::copy:
            return transferRectangle(words[0], words[2]);
        case DrawKind::capture:
            return {static_cast<int>(words[0]), static_cast<int>(words[1]), width, height};
        default:
            if (!shading.textured) {
                return {};
            }
            return {registers.pageX(), registers.pageY(),
                    kPagePixelsAcross[static_cast<std::size_t>(registers.textureDepth())], kPageRows};
    }
}

}  // namespace kit::gpu
