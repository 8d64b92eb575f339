/*
 * Cuts a title's logo out of one frame. `drawnLogo` picks the record's primitives whose texture
 * page (and CLUT, when the logo texture names one) matches a logo texture, and unites their
 * clipped boxes. It then copies the frame's VRAM into a private `GpuDevice`, zeroes that box, and
 * replays each picked primitive as GP0 words with the mask bit forced on. `readBack` keeps only
 * the box's pixels that carry the mask bit. `Redraw` sets the box origin as the drawing offset and
 * sends every vertex relative to it.
 */
#include "psx/present/logo/DrawnLogo.h"

#include <algorithm>
#include <vector>

#include "keplin/fatal.h"
#include "kit/gpu/hardware.h"
#include "psx/gpu/device/GpuDevice.h"

namespace psx::present {
namespace {

// GP0 words the redraw sends.
constexpr std::uint32_t kDrawMode = 0xE1000000;
constexpr std::uint32_t kTextureWindow = 0xE2000000;
constexpr std::uint32_t kDrawAreaTopLeft = 0xE3000000;
constexpr std::uint32_t kDrawAreaBottomRight = 0xE4000000;
constexpr std::uint32_t kDrawOffset = 0xE5000000;
// Sets the mask bit on every drawn pixel and ignores it when drawing: the
// read-back tells drawn pixels by that bit.
constexpr std::uint32_t kMaskSetNoCheck = 0xE6000001;
constexpr std::uint32_t kTexturedRectangle = 0x64000000;
constexpr std::uint32_t kTexturedPolygon = 0x24000000;
constexpr std::uint32_t kGouraudBit = 1u << 28;
constexpr std::uint32_t kQuadBit = 1u << 27;
constexpr std::uint32_t kSemiTransparentBit = 1u << 25;
constexpr std::uint32_t kRawTextureBit = 1u << 24;
// Draw mode: may draw to the displayed area, and the rectangle flips.
constexpr std::uint32_t kDrawToDisplay = 1u << 10;
constexpr std::uint32_t kFlipUBit = 1u << 12;
constexpr std::uint32_t kFlipVBit = 1u << 13;
// A texture page is 64 halfwords wide, so `pageBits` turns texPageX into a page column from 0 to
// 15.
constexpr std::int32_t kPageWidth = 64;

constexpr std::int32_t kVramWidth = kit::gpu::kVramWidth;
constexpr std::int32_t kVramHeight = kit::gpu::kVramHeight;

// A half-open rectangle of VRAM pixels.
struct Box {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    // A default Box (all zeros) is empty, which is what lets `unite` start from it.
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    std::int32_t width() const { return x1 - x0; }
    std::int32_t height() const { return y1 - y0; }
};

// Lines and untextured primitives sample no texture. A primitive matches when its texture page
// equals a logo texture's page and, if that texture names a CLUT, its CLUT attribute decodes to
// the same place.
bool samplesLogo(const DrawPrimitive& primitive, std::span<const LogoTexture> textures) {
    if (primitive.kind == PrimitiveKind::line || !primitive.textured) {
        return false;
    }
    // Attribute bits 0-5 give X in 16-halfword steps, and bits 6-14 give the row. For example,
    // 0x7C02 gives x = 2 * 16 = 32 and row = 0x1F0 = 496.
    const std::int32_t clutX = (primitive.clutAttribute & 0x3F) * 16;
    const std::int32_t clutRow = (primitive.clutAttribute >> 6) & 0x1FF;
    return std::any_of(textures.begin(), textures.end(), [&](const LogoTexture& texture) {
        return texture.texPageX == primitive.state.texPageX && texture.texPageY == primitive.state.texPageY &&
               (!texture.clut || (texture.clut->x == clutX && texture.clut->row == clutRow));
    });
}

// The primitive's own coordinates (its drawing offset already in them),
// clipped to its drawing area and to VRAM.
Box clippedBox(const DrawPrimitive& primitive) {
    // A sprite spans its first vertex plus its width and height. A polygon spans its vertices'
    // bounding box, which ends at the largest vertex coordinate.
    const RecordVertex& first = primitive.vertices[0];
    Box box{first.x, first.y, first.x + primitive.width, first.y + primitive.height};
    if (primitive.kind != PrimitiveKind::sprite) {
        box = {first.x, first.y, first.x, first.y};
        for (int i = 1; i < primitive.vertexCount; ++i) {
            const RecordVertex& vertex = primitive.vertices[static_cast<std::size_t>(i)];
            box = {std::min(box.x0, vertex.x), std::min(box.y0, vertex.y), std::max(box.x1, vertex.x),
                   std::max(box.y1, vertex.y)};
        }
    }
    // The draw area's corners are inclusive, hence the +1 to make the box half-open. A drawAreaX1
    // of 319 caps x1 at 320.
    const RecordDrawState& state = primitive.state;
    return {std::max({box.x0, state.drawAreaX0, 0}), std::max({box.y0, state.drawAreaY0, 0}),
            std::min({box.x1, state.drawAreaX1 + 1, kVramWidth}),
            std::min({box.y1, state.drawAreaY1 + 1, kVramHeight})};
}

// An empty `a` is replaced by `b` outright; drawnLogo only ever passes a non-empty `b`.
Box unite(const Box& a, const Box& b) {
    if (a.empty()) {
        return b;
    }
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Draw-mode bits are laid out as follows: bits 0-3 hold the page column, bit 4 the lower VRAM
// half, bits 5-6 the blend mode and bits 7-8 the depth. For example, texPageX 640, texPageY 256,
// blend 0 and depth 0 give 10 | 0x10 | 0x400 = 0x41A. The same value is the texpage attribute of a
// polygon's second vertex.
std::uint32_t pageBits(const RecordDrawState& state) {
    return (static_cast<std::uint32_t>(state.texPageX / kPageWidth) & 0xF) |
           (state.texPageY >= kVramHeight / 2 ? 1u << 4 : 0u) | (static_cast<std::uint32_t>(state.blendMode) & 3) << 5 |
           (static_cast<std::uint32_t>(state.textureDepth) & 3) << 7 | kDrawToDisplay;
}

// X takes bits 0-9 and y starts at bit 10. Both are clamped into VRAM first, so (-5, 600) becomes
// (0, 511).
std::uint32_t areaCorner(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(std::clamp(x, 0, kVramWidth - 1)) |
           static_cast<std::uint32_t>(std::clamp(y, 0, kVramHeight - 1)) << 10;
}

std::uint32_t colour(const RecordVertex& vertex) {
    return std::uint32_t{vertex.r} | std::uint32_t{vertex.g} << 8 | std::uint32_t{vertex.b} << 16;
}

// The upper halfword carries whatever the vertex slot needs: the CLUT for the first vertex, the
// page for the second.
std::uint32_t texel(const RecordVertex& vertex, std::uint32_t upper) {
    return std::uint32_t{vertex.u} | std::uint32_t{vertex.v} << 8 | upper << 16;
}

// Replays one primitive's state and words, its vertices relative to the
// box origin, which the drawing offset adds back.
class Redraw {
public:
    // Keeps a reference to `box`, which must outlive the Redraw, as drawnLogo's local does.
    Redraw(psx::gpu::GpuDevice& gpu, const Box& box) : gpu(gpu), box(box) {}

    // Every primitive resends mode, window, area and offset before its command words, so each one
    // draws under its own recorded state whatever the previous one set.
    void draw(const DrawPrimitive& primitive) {
        const RecordDrawState& state = primitive.state;
        const std::uint32_t page = pageBits(state);
        send(kDrawMode | page | (primitive.flipU ? kFlipUBit : 0) | (primitive.flipV ? kFlipVBit : 0));
        send(kTextureWindow | static_cast<std::uint32_t>(state.windowMaskX & 0x1F) |
             static_cast<std::uint32_t>(state.windowMaskY & 0x1F) << 5 |
             static_cast<std::uint32_t>(state.windowOffsetX & 0x1F) << 10 |
             static_cast<std::uint32_t>(state.windowOffsetY & 0x1F) << 15);
        send(kDrawAreaTopLeft | areaCorner(state.drawAreaX0, state.drawAreaY0));
        send(kDrawAreaBottomRight | areaCorner(state.drawAreaX1, state.drawAreaY1));
        // The offset is the box origin, and positions are sent relative to it. With box.x0 = 700,
        // a vertex at x = 760 is sent as 60 and the GPU adds 700 back. The draw area stays
        // absolute.
        send(kDrawOffset | (static_cast<std::uint32_t>(box.x0) & 0x7FF) |
             (static_cast<std::uint32_t>(box.y0) & 0x7FF) << 11);
        // The raw-texture bit is set exactly when the primitive does not modulate by its colour.
        const std::uint32_t flags =
            (primitive.semiTransparent ? kSemiTransparentBit : 0) | (primitive.modulate ? 0 : kRawTextureBit);
        const RecordVertex& first = primitive.vertices[0];
        // A rectangle takes four words: command with colour, position, texel with CLUT, then
        // height in the high halfword and width in the low one.
        if (primitive.kind == PrimitiveKind::sprite) {
            send(kTexturedRectangle | flags | colour(first));
            send(position(first));
            send(texel(first, primitive.clutAttribute));
            send(static_cast<std::uint32_t>(primitive.height) << 16 |
                 (static_cast<std::uint32_t>(primitive.width) & 0xFFFF));
            return;
        }
        // The quad bit is set only for four vertices, so anything else goes out as a triangle.
        // With gouraud, every vertex after the first sends its own colour before its position.
        send(kTexturedPolygon | (primitive.gouraud ? kGouraudBit : 0) | (primitive.vertexCount == 4 ? kQuadBit : 0) |
             flags | colour(first));
        for (int i = 0; i < primitive.vertexCount; ++i) {
            const RecordVertex& vertex = primitive.vertices[static_cast<std::size_t>(i)];
            if (i > 0 && primitive.gouraud) {
                send(colour(vertex));
            }
            send(position(vertex));
            send(texel(vertex, i == 0 ? primitive.clutAttribute : i == 1 ? page : 0));
        }
    }

    // Public so drawnLogo can send the mask setting once, ahead of every primitive.
    void send(std::uint32_t word) { gpu.gp0(word, {}); }

private:
    // X goes in the low 11 bits and y in bits 16-26, both relative to the box origin.
    std::uint32_t position(const RecordVertex& vertex) const {
        return (static_cast<std::uint32_t>(vertex.x - box.x0) & 0x7FF) |
               (static_cast<std::uint32_t>(vertex.y - box.y0) & 0x7FF) << 16;
    }

    psx::gpu::GpuDevice& gpu;
    const Box& box;
};

// Stretches a 5-bit channel to 8 bits by repeating its top bits: 31 becomes 248 | 7 = 255, and 16
// becomes 128 | 4 = 132.
std::uint8_t widen(std::uint16_t pixel, int shift) {
    const auto value = static_cast<std::uint8_t>((pixel >> shift) & 0x1F);
    return static_cast<std::uint8_t>(value << 3 | value >> 2);
}

// The box's drawn pixels as RGBA; none when no pixel was drawn.
std::optional<psx::host::LogoImage> readBack(std::span<const std::uint16_t> vram, const Box& box) {
    // The image is width * height * 4 bytes. A pixel without the mask bit keeps its initial bytes,
    // which the declaration calls transparent.
    psx::host::LogoImage image{box.width(), box.height(), {}};
    image.pixels.resize(static_cast<std::size_t>(box.width()) * static_cast<std::size_t>(box.height()) * 4);
    bool drawn = false;
    std::uint8_t* out = image.pixels.data();
    for (std::int32_t y = box.y0; y < box.y1; ++y) {
        for (std::int32_t x = box.x0; x < box.x1; ++x, out += 4) {
            const std::uint16_t pixel = vram[static_cast<std::size_t>(y) * kVramWidth + static_cast<std::size_t>(x)];
            // The box was zeroed before the mask-setting word went out, so inside it only pixels
            // the replay wrote carry this bit.
            if ((pixel & kit::gpu::kMaskBit) == 0) {
                continue;
            }
            drawn = true;
            // Bits 0-4 become red, 5-9 green and 10-14 blue.
            out[0] = widen(pixel, 0);
            out[1] = widen(pixel, 5);
            out[2] = widen(pixel, 10);
            out[3] = 0xFF;
        }
    }
    return drawn ? std::optional(std::move(image)) : std::nullopt;
}

}  // namespace

std::optional<psx::host::LogoImage> drawnLogo(const FrameRecord& record, std::span<const std::uint16_t> vram,
                                              std::span<const LogoTexture> textures) {
    // Every matching primitive is kept for the replay, including one whose clipped box is empty;
    // only the bounding box skips those.
    std::vector<const DrawPrimitive*> logo;
    Box box;
    for (const RecordEntry& entry : record.entries) {
        const auto* primitive = std::get_if<DrawPrimitive>(&entry);
        if (primitive == nullptr || !samplesLogo(*primitive, textures)) {
            continue;
        }
        logo.push_back(primitive);
        if (const Box clipped = clippedBox(*primitive); !clipped.empty()) {
            box = unite(box, clipped);
        }
    }
    if (box.empty()) {
        return std::nullopt;
    }
    // The VRAM size is checked only once a box exists. Any other size is fatal, since the copy and
    // readBack index it as a full 1024 x 512 frame.
    if (vram.size() != kit::gpu::kVramPixels) {
        keplin::fatal("logo", "the drawn logo was given {} VRAM halfwords instead of {}", vram.size(),
                      kit::gpu::kVramPixels);
    }
    // The span may be the kit's own memory, which the private device's
    // binding overwrites: take the copy before it exists.
    const std::vector<std::uint16_t> frame(vram.begin(), vram.end());
    // The fresh device's VRAM gets the whole frame, so the textures and CLUTs the primitives
    // sample are in place for the replay.
    psx::gpu::GpuDevice gpu;
    std::copy(frame.begin(), frame.end(), gpu.vram().begin());
    const std::vector<std::uint16_t> clear(static_cast<std::size_t>(box.width()) *
                                           static_cast<std::size_t>(box.height()));
    // Zeroes only the logo's box, clearing any mask bits the frame had there; the rest of the
    // copied VRAM stays as it was.
    gpu.loadImage({box.x0, box.y0, box.width(), box.height()}, clear, 0);
    Redraw redraw(gpu, box);
    redraw.send(kMaskSetNoCheck);
    // Primitives are replayed in record order, so a later one overdraws an earlier one as it did
    // in the frame.
    for (const DrawPrimitive* primitive : logo) {
        redraw.draw(*primitive);
    }
    return readBack(gpu.vram(), box);
}

}  // namespace psx::present
