/*
 * Builds a FrameRecord together with a reference VRAM image drawn by the kit::gpu model, for tests
 * that compare a record against that image. start keeps the pixels set before drawing, and each
 * call changes vram. Every draw call appends one entry carrying a copy of the current state and
 * then runs the model on vram. Palettes are read from vram at the moment of the call, so earlier
 * draws in a scene can change later palettes.
 */
#include "record_plan/Scene.h"

#include <algorithm>

namespace record_plan_test {
namespace {

// Copies position, colour and texture coordinates into the model's vertex; sub-pixel offsets are
// not carried over.
kit::gpu::Vertex modelVertex(const Corner& corner) {
    return {corner.x, corner.y, corner.r, corner.g, corner.b, corner.u, corner.v};
}

}  // namespace

// Both images start as zeros, and the draw area covers the whole scene with inclusive corners at
// kWidth - 1 and kHeight - 1.
Scene::Scene() : start(kWidth * kHeight, 0), vram(kWidth * kHeight, 0) {
    state.drawAreaX0 = 0;
    state.drawAreaY0 = 0;
    state.drawAreaX1 = kWidth - 1;
    state.drawAreaY1 = kHeight - 1;
    state.undrawnRowParity = -1;
    record.number = 1;
}

// Writes both images so the initial content and the model's working copy agree before drawing; the
// coordinates are neither wrapped nor checked.
void Scene::setPixel(int x, int y, std::uint16_t value) {
    start[y * kWidth + x] = value;
    vram[y * kWidth + x] = value;
}

kit::gpu::DrawRegisters Scene::registers(bool flipU, bool flipV) const {
    kit::gpu::DrawRegisters out;
    // Packs the texture page: texPageX / 64 in the low bits, 0x10 for any non-zero texPageY, the
    // blend mode from bit 5 and the depth from bit 7. For example, texPageX 192, a non-zero
    // texPageY and blend mode 2 give 3 | 0x10 | 0x40 = 0x53, before the depth bits.
    out.texPage = static_cast<std::uint16_t>((state.texPageX / 64) | (state.texPageY != 0 ? 0x10 : 0) |
                                             state.blendMode << 5 | static_cast<int>(state.textureDepth) << 7);
    out.flipX = flipU;
    out.flipY = flipV;
    out.windowMaskX = static_cast<std::uint8_t>(state.windowMaskX);
    out.windowMaskY = static_cast<std::uint8_t>(state.windowMaskY);
    out.windowOffsetX = static_cast<std::uint8_t>(state.windowOffsetX);
    out.windowOffsetY = static_cast<std::uint8_t>(state.windowOffsetY);
    out.areaX0 = static_cast<std::uint16_t>(state.drawAreaX0);
    out.areaY0 = static_cast<std::uint16_t>(state.drawAreaY0);
    out.areaX1 = static_cast<std::uint16_t>(state.drawAreaX1);
    out.areaY1 = static_cast<std::uint16_t>(state.drawAreaY1);
    out.setMask = state.setMask;
    out.checkMask = state.checkMask;
    return out;
}

kit::gpu::Shading Scene::shading(const Look& look) const {
    return {look.textured, look.gouraud, look.semiTransparent, look.raw};
}

std::array<std::uint16_t, 256> Scene::palette(const Look& look) const {
    std::array<std::uint16_t, 256> entries{};
    for (int i = 0; i < 256; ++i) {
        // Reads 256 halfwords from row clutY, starting at clutX and wrapping across the row by
        // masking with kWidth - 1; all 256 are read even for a 4-bit depth.
        entries[i] = vram[look.clutY * kWidth + ((look.clutX + i) & (kWidth - 1))];
    }
    return entries;
}

void Scene::keepPalette(psx::present::DrawPrimitive& out, const Look& look) {
    // Untextured and 15-bit primitives use no palette, so clut keeps the 0xFFFFFFFF that
    // primitive() set.
    if (!look.textured || state.textureDepth == psx::present::TextureDepth::bits15) {
        return;
    }
    const std::array<std::uint16_t, 256> entries = palette(look);
    const auto count = static_cast<std::size_t>(psx::present::paletteEntries(state.textureDepth));
    // The offset is the pool size before the insert, so it points at the first of the count
    // entries copied next.
    out.clut = static_cast<std::uint32_t>(record.cluts.size());
    record.cluts.insert(record.cluts.end(), entries.begin(), entries.begin() + count);
    // Puts clutX / 16 below bit 6 and clutY from bit 6 up: clutX 32 and clutY 480 give 2 | 480 <<
    // 6 = 0x7802.
    out.clutAttribute = static_cast<std::uint16_t>((look.clutX / 16) | (look.clutY << 6));
}

psx::present::DrawPrimitive Scene::primitive(psx::present::PrimitiveKind kind, std::span<const Corner> corners,
                                             Look look) const {
    psx::present::DrawPrimitive out{};
    out.kind = kind;
    out.vertexCount = static_cast<std::int32_t>(corners.size());
    out.textured = look.textured;
    out.gouraud = look.gouraud;
    out.semiTransparent = look.semiTransparent;
    // Only textured primitives that are not raw are modulated by the vertex colour.
    out.modulate = look.textured && !look.raw;
    out.clut = 0xFFFFFFFF;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        psx::present::RecordVertex& vertex = out.vertices[i];
        vertex.x = corners[i].x;
        vertex.y = corners[i].y;
        // A flat primitive's packet has one colour, which every vertex carries.
        const Corner& colour = look.gouraud ? corners[i] : corners[0];
        vertex.r = colour.r;
        vertex.g = colour.g;
        vertex.b = colour.b;
        vertex.u = corners[i].u;
        vertex.v = corners[i].v;
    }
    // The entry takes a copy of the current state, so later state changes do not alter entries
    // already recorded.
    out.state = state;
    return out;
}

void Scene::polygon(std::span<const Corner> given, Look look) {
    // A flat packet has one colour for every vertex.
    std::array<Corner, 4> corners{};
    // given must hold 3 or 4 corners: the array has room for 4, and at least three are drawn
    // below.
    for (std::size_t i = 0; i < given.size(); ++i) {
        corners[i] = given[i];
        if (!look.gouraud) {
            corners[i].r = given[0].r;
            corners[i].g = given[0].g;
            corners[i].b = given[0].b;
        }
    }
    psx::present::DrawPrimitive entry = primitive(psx::present::PrimitiveKind::polygon, given, look);
    keepPalette(entry, look);
    record.entries.push_back(entry);
    const kit::gpu::DrawRegisters regs = registers(false, false);
    const std::array<std::uint16_t, 256> clut = palette(look);
    // A model is built for each call, so it uses the current registers, palette and row parity.
    kit::gpu::Rasterizer model(vram.data(), regs, clut.data(), state.undrawnRowParity, false);
    model.triangle({modelVertex(corners[0]), modelVertex(corners[1]), modelVertex(corners[2])}, shading(look));
    if (given.size() == 4) {
        // A quad is drawn as triangles 0-1-2 and 1-2-3, so its corners are expected in that order.
        model.triangle({modelVertex(corners[1]), modelVertex(corners[2]), modelVertex(corners[3])}, shading(look));
    }
}

void Scene::sprite(Corner origin, int width, int height, Look look, bool flipU, bool flipV) {
    psx::present::DrawPrimitive entry =
        primitive(psx::present::PrimitiveKind::sprite, std::span<const Corner>(&origin, 1), look);
    entry.width = width;
    entry.height = height;
    entry.flipU = flipU;
    entry.flipV = flipV;
    keepPalette(entry, look);
    record.entries.push_back(entry);
    const kit::gpu::DrawRegisters regs = registers(flipU, flipV);
    const std::array<std::uint16_t, 256> clut = palette(look);
    kit::gpu::Rasterizer model(vram.data(), regs, clut.data(), state.undrawnRowParity, false);
    model.sprite(modelVertex(origin), width, height, shading(look));
}

void Scene::line(Corner from, Corner to, Look look) {
    // corners is taken before the flat colour copy, but primitive() already gives a flat line
    // corner 0's colour, so the entry and the model agree.
    const Corner corners[2] = {from, to};
    if (!look.gouraud) {
        to.r = from.r;
        to.g = from.g;
        to.b = from.b;
    }
    record.entries.push_back(primitive(psx::present::PrimitiveKind::line, corners, look));
    const kit::gpu::DrawRegisters regs = registers(false, false);
    // These lines are untextured, so the model gets a zeroed palette.
    const std::array<std::uint16_t, 256> clut{};
    kit::gpu::Rasterizer model(vram.data(), regs, clut.data(), state.undrawnRowParity, false);
    model.line(modelVertex(from), modelVertex(to), shading(look));
}

void Scene::fill(int x, int y, int width, int height, std::uint16_t colour) {
    psx::present::VramFill entry{};
    // The entry is masked here: x down to a multiple of 16, width to 10 bits and then up to a
    // multiple of 16 (17 becomes 32), y and height to 9 bits, and the colour loses its mask bit.
    entry.x = x & 0x3F0;
    entry.y = y & 0x1FF;
    entry.width = ((width & 0x3FF) + 15) & ~15;
    entry.height = height & 0x1FF;
    entry.colour = static_cast<std::uint16_t>(colour & 0x7FFF);
    entry.undrawnRowParity = state.undrawnRowParity;
    record.entries.push_back(entry);
    // Expands the 15-bit colour into a 24-bit word with each 5-bit channel at the top of its byte:
    // 0x7FFF gives 0xF8F8F8.
    const std::uint32_t word = ((colour & 31u) << 3) | (((colour >> 5) & 31u) << 11) | (((colour >> 10) & 31u) << 19);
    // The model gets the unmasked position and size, packed as x | y << 16.
    kit::gpu::fillRectangle(vram.data(), word, static_cast<std::uint32_t>(x | y << 16),
                            static_cast<std::uint32_t>(width | height << 16), state.undrawnRowParity);
}

void Scene::copy(int srcX, int srcY, int dstX, int dstY, int width, int height) {
    psx::present::VramCopy entry{};
    entry.srcX = srcX;
    entry.srcY = srcY;
    entry.dstX = dstX;
    entry.dstY = dstY;
    entry.width = width;
    entry.height = height;
    entry.setMask = state.setMask;
    entry.checkMask = state.checkMask;
    record.entries.push_back(entry);
    // The entry keeps the sizes as given, while the model gets them masked to 10 and 9 bits.
    kit::gpu::copyRectangle(
        vram.data(), static_cast<std::uint32_t>(srcX | srcY << 16), static_cast<std::uint32_t>(dstX | dstY << 16),
        static_cast<std::uint32_t>((width & 0x3FF) | (height & 0x1FF) << 16), state.setMask, state.checkMask);
}

void Scene::upload(int x, int y, int width, int height, std::span<const std::uint16_t> pixels) {
    psx::present::VramUpload entry{};
    entry.x = x;
    entry.y = y;
    entry.width = width;
    entry.height = height;
    entry.setMask = state.setMask;
    entry.checkMask = state.checkMask;
    // The offset is taken before the insert, so it is the index of this upload's first pixel in
    // the pool.
    entry.offset = static_cast<std::uint32_t>(record.uploads.size());
    record.uploads.insert(record.uploads.end(), pixels.begin(), pixels.end());
    record.entries.push_back(entry);
    const std::uint16_t maskOr = state.setMask ? 0x8000 : 0;
    // pixels must hold width * height values, read row by row.
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Target coordinates wrap with the kWidth - 1 and kHeight - 1 masks.
            std::uint16_t& target = vram[((y + row) & (kHeight - 1)) * kWidth + ((x + column) & (kWidth - 1))];
            // With checkMask set, a pixel whose bit 15 is already set is kept; with setMask set,
            // each pixel written gets bit 15.
            if (!state.checkMask || (target & 0x8000) == 0) {
                target = pixels[row * width + column] | maskOr;
            }
        }
    }
}

}  // namespace record_plan_test
