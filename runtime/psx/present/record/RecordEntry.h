#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "kit/gpu/hardware.h"

namespace psx::present {

// One vertex of a recorded primitive: its drawing position (drawing offset
// added), colour and texture coordinates, and what its GTE projection adds.
struct RecordVertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    // Precise projected position minus the integer one; 0 without a place
    // or when the guest moved the vertex after projecting it.
    float subX = 0;
    float subY = 0;
    float depth = 0;
    float sort = 0;
    std::uint32_t tag = 0;
};

// A texture page's texel depth, bits 7-8 of the page attribute. Sprites
// keep the reserved mode 3 as the word gives it; it samples as 15-bit.
enum class TextureDepth : std::int32_t {
    bits4 = 0,
    bits8 = 1,
    bits15 = 2,
};

// The entries a CLUT of the depth holds (only 4- and 8-bit pages sample one).
constexpr std::int32_t paletteEntries(TextureDepth depth) {
    return depth == TextureDepth::bits4 ? kit::gpu::kClutEntries4Bit : kit::gpu::kClutEntries;
}

// How many texels one VRAM halfword holds, as a shift: 2 at 4 bits, 1 at 8,
// 0 at 15 bits and beyond.
constexpr std::int32_t texelShift(TextureDepth depth) { return 2 - std::clamp(static_cast<std::int32_t>(depth), 0, 2); }

// The draw registers in force for an entry.
struct RecordDrawState {
    std::int32_t drawAreaX0 = 0;  // inclusive drawing area
    std::int32_t drawAreaY0 = 0;
    std::int32_t drawAreaX1 = 0;
    std::int32_t drawAreaY1 = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t texPageX = 0;  // halfwords, a multiple of 64
    std::int32_t texPageY = 0;  // 0 or 256
    TextureDepth textureDepth = TextureDepth::bits4;
    std::int32_t blendMode = 0;
    std::int32_t windowMaskX = 0;  // texture window, units of 8 texels
    std::int32_t windowMaskY = 0;
    std::int32_t windowOffsetX = 0;
    std::int32_t windowOffsetY = 0;
    bool setMask = false;
    bool checkMask = false;
    // -1 when every row is drawn; else the parity (0 or 1) of the rows that
    // interlaced drawing leaves untouched.
    std::int32_t undrawnRowParity = -1;

    friend bool operator==(const RecordDrawState&, const RecordDrawState&) = default;
};

// An ordering-table slot: the named table's id and the bucket index.
struct OtSlot {
    std::uint16_t table = 0;
    std::uint32_t bucket = 0;

    friend bool operator==(const OtSlot&, const OtSlot&) = default;
};

enum class PrimitiveKind : std::uint8_t {
    polygon = 0,
    line = 1,
    sprite = 2,
};

// One polygon, line or sprite.
struct DrawPrimitive {
    static constexpr std::uint32_t kNoClut = 0xFFFFFFFF;
    static constexpr int kMaxVertices = 4;

    PrimitiveKind kind = PrimitiveKind::polygon;
    std::int32_t vertexCount = 0;
    bool textured = false;
    bool gouraud = false;
    bool semiTransparent = false;
    bool modulate = false;
    bool flipU = false;
    bool flipV = false;
    std::int32_t width = 0;  // sprites only
    std::int32_t height = 0;
    std::array<RecordVertex, kMaxVertices> vertices{};
    std::uint32_t clut = kNoClut;  // offset of the palette in the record's CLUT pool
    std::uint16_t clutAttribute = 0;
    RecordDrawState state{};
    std::uint32_t commandAddress = 0;  // guest address of the command word, or 0
    std::uint32_t packetAddress = 0;   // guest address of the list node, or 0
    std::uint32_t placingSite = 0;
    std::optional<OtSlot> slot{};
    std::uint32_t owner = 0;
    std::uint8_t opcode = 0;
    bool uiLayer = false;
    std::optional<std::uint8_t> outlineFont{};
};

struct VramFill {
    std::int32_t x = 0;  // a multiple of 16
    std::int32_t y = 0;
    std::int32_t width = 0;  // rounded up to a multiple of 16
    std::int32_t height = 0;
    std::uint16_t colour = 0;  // 15-bit BGR
    std::int32_t undrawnRowParity = -1;
};

struct VramCopy {
    std::int32_t srcX = 0;
    std::int32_t srcY = 0;
    std::int32_t dstX = 0;
    std::int32_t dstY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool setMask = false;
    bool checkMask = false;
    // Sub-pixel offsets of the three coordinate words when they came from
    // projection places.
    float srcSubX = 0;
    float srcSubY = 0;
    float dstSubX = 0;
    float dstSubY = 0;
    float sizeSubX = 0;
    float sizeSubY = 0;
    std::optional<OtSlot> slot{};
};

// A CPU-to-VRAM upload; its width x height pixels lie in the record's upload
// pool at `offset`, row after row.
struct VramUpload {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool setMask = false;
    bool checkMask = false;
    std::uint32_t offset = 0;
    std::uint32_t sourceAddress = 0;  // guest address of the command word, or 0
};

// Drawn pixels read back and used as a texture.
struct ReadBackTexture {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t texelX = 0;  // halfwords
    std::int32_t texelY = 0;  // rows
    std::int32_t texelWidth = 0;
    std::int32_t texelHeight = 0;
    TextureDepth textureDepth = TextureDepth::bits4;
    std::array<std::uint8_t, 4> flags{};  // sampling weights of the raster plan
};

// The alternative's index is part of the save format.
using RecordEntry = std::variant<DrawPrimitive, VramFill, VramCopy, VramUpload, ReadBackTexture>;
// Records hold hundreds of thousands of entries and copy them in bulk.
static_assert(std::is_trivially_copyable_v<RecordEntry>);

}  // namespace psx::present
