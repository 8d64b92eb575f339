#include "kit/gpu/DrawJob.h"

namespace kit::gpu {
namespace {

// VRAM pixels across a texture page of each depth: four 4-bit or two 8-bit
// texels share a pixel.
constexpr std::array<int, 3> kPagePixelsAcross = {64, 128, 256};
constexpr int kPageRows = 256;

VramArea transferArea(std::uint32_t position, std::uint32_t size) {
    return VramArea::ofRectangle(transferX(position), transferY(position), transferWidth(size), transferHeight(size));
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
    }
}

// Primitives draw only inside the draw area; fills and copies ignore it
// and take the rectangles their words give.
VramArea DrawJob::writes() const {
    switch (kind) {
        case DrawKind::fill:
            return VramArea::ofRectangle(fillX(words[1]), transferY(words[1]), fillWidth(words[2]),
                                         fillHeight(words[2]));
        case DrawKind::copy:
            return transferArea(words[1], words[2]);
        default:
            return VramArea::ofClippedBox(registers.areaX0, registers.areaY0, registers.areaX1, registers.areaY1);
    }
}

// Blending and the mask check read only pixels the primitive may write;
// texels come from the page, and CLUT entries from the job's own copy.
VramArea DrawJob::reads() const {
    switch (kind) {
        case DrawKind::fill:
            return {};
        case DrawKind::copy:
            return transferArea(words[0], words[2]);
        default:
            if (!shading.textured) {
                return {};
            }
            return VramArea::ofRectangle(registers.pageX(), registers.pageY(),
                                         kPagePixelsAcross[static_cast<std::size_t>(registers.textureDepth())],
                                         kPageRows);
    }
}

}  // namespace kit::gpu
