/*
 * Builds GPU packets in the game's packet slots. setTexturePage turns a command's attribute
 * halfword into guest globals: CLUT word, fixed-CLUT flag, page half, blend, and the quad and
 * triangle command words. fillNewSlot reads some of those globals back to write colours, command
 * words and texture coordinates into a slot's two records, one in each pool. linkPacket writes a
 * record's screen corners and puts it at the head of a bucket's chain.
 */
#include "game/render/SlotPackets.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
namespace {

constexpr std::uint32_t kEntryBytes = 16;
constexpr std::uint32_t kFixedClutOffset = 8;
constexpr std::uint32_t kOpaqueQuad = 0x3C000000;
constexpr std::uint32_t kBlendedQuad = 0x3E000000;
constexpr std::uint32_t kOpaqueTriangle = 0x34000000;
constexpr std::uint32_t kBlendedTriangle = 0x36000000;
constexpr std::uint32_t kPlainCommand = 0x04000000;  // a plain packet's command is the textured one less this
constexpr std::uint32_t kColourOffset = 6;

// Corner 0's word carries the command byte, so its top byte must stay clear;
// the later corners keep c's upper bits there, as the game's code leaves them.
std::uint32_t colourWord(std::uint32_t c, bool first) {
    // Channel bits 10..14, 5..9 and 0..4 of c land, scaled by 8, in bytes 0, 1 and 2. For example,
    // c = 0x7FFF gives 0x00F8F8F8 as the first corner and 0xFFF8F8F8 for a later corner.
    const std::uint32_t greenRed = ((c << 6) & 0xF800) | ((c >> 7) & 0xF8);
    return greenRed | (first ? (c & 0x1F) << 19 : c << 19);
}

// Bits 6..7 and 14..15 of uv0 form a 4-bit CLUT step placed at bit 16. For example, uv0 = 0xC040
// gives 0x000D0000.
std::uint32_t clutSelection(std::uint32_t uv0) { return (((uv0 >> 6) & 3) | ((uv0 >> 12) & 0xC)) << 16; }

}  // namespace

std::uint32_t setTexturePage(const psx::present::EmitMemory& memory, int attributes) {
    const auto op = static_cast<std::uint32_t>(attributes);
    // Bits 8..12 of op select a 16-byte texture entry. For example, op 0x0420 picks entry 4 at
    // offset 64, writes page half (c + 0x20) & 0xFFFF, and gets blend (0x20 + 0x20) & 0x60 = 0x40,
    // which selects the blended commands.
    const std::uint32_t offset = ((op >> 8) & 0x1F) * kEntryBytes;
    const std::uint32_t entry = guest::kTextureTable + offset;
    const std::uint32_t c = memory.lw(entry);
    memory.sw(guest::kClutWord, c & 0xFFFF0000);
    memory.sh(guest::kFixedClut, memory.lhu(entry + kFixedClutOffset));
    memory.sh(guest::kPageHalf, (c + (op & 0x60)) & 0xFFFF);
    const std::uint32_t blend = ((op & 0xFF) + 0x20) & 0x60;
    memory.sw(guest::kBlendWord, blend);
    memory.sw(guest::kQuadCommand, blend != 0 ? kBlendedQuad : kOpaqueQuad);
    memory.sw(guest::kTriangleCommand, blend != 0 ? kBlendedTriangle : kOpaqueTriangle);
    return offset;
}

std::uint64_t fillNewSlot(const psx::present::EmitMemory& memory, PacketShape shape, std::uint32_t primitive,
                          const std::array<std::uint32_t, 4>& vertices, PacketSlot slot) {
    // A slot index names one record in each pool: t in pool1 and r in pool0. Both get identical
    // contents, and the return packs r above t.
    const std::uint32_t t = slot::record(memory.lw(guest::kPool1Base), slot.index);
    const std::uint32_t r = slot::record(slot.pool0, slot.index);
    const unsigned corners = shape.quad() ? 4 : 3;
    std::array<std::uint32_t, 4> colour{};
    for (unsigned i = 0; i < corners; ++i) {
        colour[i] = colourWord(memory.lhu(vertices[i] + kColourOffset), i == 0);
    }
    const std::uint32_t command = memory.lw(shape.quad() ? guest::kQuadCommand : guest::kTriangleCommand);
    // Packet corner order: the mesh's corners 2 and 3 trade places.
    const std::uint32_t second = shape.quad() ? colour[3] : colour[2];
    for (const std::uint32_t packet : {t, r}) {
        if (shape.textured()) {
            memory.sw(packet + 4, command + colour[0]);
            memory.sw(packet + 16, colour[1]);
            memory.sw(packet + 28, second);
            if (shape.quad()) {
                memory.sw(packet + 40, colour[2]);
            }
        } else {
            // A plain packet's corner stride is 8 bytes instead of 12, and its command is the
            // textured command less 0x04000000.
            memory.sw(packet + 4, command - kPlainCommand + colour[0]);
            memory.sw(packet + 12, colour[1]);
            memory.sw(packet + 20, second);
            if (shape.quad()) {
                memory.sw(packet + 28, colour[2]);
            }
        }
    }
    if (shape.textured()) {
        // Quads read four coordinates from two words. Triangles read uv0 from the halfword at +6,
        // so uv3 goes unused.
        std::uint32_t uv0, uv1, uv2, uv3 = 0;
        if (shape.quad()) {
            const std::uint32_t first = memory.lw(primitive + 4);
            const std::uint32_t last = memory.lw(primitive + 8);
            uv0 = first & 0xFFFF;
            uv1 = first >> 16;
            uv2 = last & 0xFFFF;
            uv3 = last >> 16;
        } else {
            uv0 = memory.lhu(primitive + 6);
            const std::uint32_t word = memory.lw(primitive + 8);
            uv1 = word & 0xFFFF;
            uv2 = word >> 16;
        }
        std::uint32_t clut = memory.lw(guest::kClutWord);
        // When the fixed-CLUT halfword is zero, bits of uv0 step the CLUT; otherwise the table's
        // CLUT is used as it stands.
        if (memory.lhu(guest::kFixedClut) == 0) {
            clut += clutSelection(uv0);
        }
        const std::uint32_t page = memory.lw(guest::kPageWord);
        for (const std::uint32_t packet : {t, r}) {
            memory.sw(packet + 12, clut + uv0);
            memory.sw(packet + 24, page + uv1);
            memory.sh(packet + 36, shape.quad() ? uv3 : uv2);
            if (shape.quad()) {
                memory.sh(packet + 48, uv2);
            }
        }
    }
    for (const std::uint32_t packet : {t, r}) {
        // Each record's bookkeeping halfword is cleared on both copies.
        memory.sh(packet + slot::kBookkeeping, 0);
    }
    return std::uint64_t{r} << 32 | t;
}

void linkPacket(const psx::present::EmitMemory& memory, PacketShape shape, std::uint32_t packet, std::uint32_t bucket,
                const std::array<std::uint32_t, 4>& screen) {
    // The old bucket word is read before any store. The bucket then holds the packet's low 24
    // bits, and the packet's header holds its length in the top byte plus the old bucket word, so
    // the packet is placed at the head of the bucket's existing chain.
    const std::uint32_t old = memory.lw(bucket);
    const std::uint32_t s = shape.stride();
    const unsigned corners = shape.quad() ? 4 : 3;
    for (unsigned i = 0; i < corners; ++i) {
        memory.sw(packet + 8 + i * s, screen[i]);
    }
    memory.sw(bucket, packet & 0xFFFFFF);
    memory.sw(packet, (shape.length() << 24) + old);
}

}  // namespace vlm
