#pragma once

#include <array>
#include <cstdint>

#include "psx/present/replay/EmitMemory.h"

namespace vlm {

// A packet's shape: bit 0 a quad (else a triangle), bit 8 textured (else
// plain); drawers pass their handler's first word, which may carry more.
struct PacketShape {
    static constexpr std::uint32_t kQuad = 0x1;
    static constexpr std::uint32_t kTextured = 0x100;

    std::uint32_t word = 0;

    bool quad() const { return (word & kQuad) != 0; }
    bool textured() const { return (word & kTextured) != 0; }
    // Bytes between one corner's words and the next.
    std::uint32_t stride() const { return textured() ? 12 : 8; }
    std::uint32_t length() const { return textured() ? (quad() ? 12 : 9) : (quad() ? 8 : 6); }
};

// A polygon's packet record in both frame pools.
struct PacketSlot {
    std::uint32_t index = 0;  // words from the pool base
    std::uint32_t pool0 = 0;
};

// A slot record's layout and the texture table's size; the pools, their
// lists and the table themselves are the game's words.
namespace slot {
inline constexpr std::uint32_t kRecordBytes = 64;
inline constexpr std::uint32_t kTextureLevel = 38;  // byte: the texture level
inline constexpr std::uint32_t kBookkeeping = 38;   // halfword: level and split marker
inline constexpr std::uint32_t kSplitMarker = 39;   // byte
inline constexpr std::uint32_t kTextureTableBytes = 0x200;

inline std::uint32_t record(std::uint32_t base, std::uint32_t index) { return base + 4 * index; }
}  // namespace slot

// Stages the texture page, CLUT and command bytes of a command's op halfword
// in the scratchpad; returns the command's texture table offset.
std::uint32_t setTexturePage(const psx::present::EmitMemory& memory, int attributes);
// Writes a new slot's packet into both pools; the pool-1 packet address in
// the low word, the pool-0 one in the high word.
std::uint64_t fillNewSlot(const psx::present::EmitMemory& memory, PacketShape shape, std::uint32_t primitive,
                          const std::array<std::uint32_t, 4>& vertices, PacketSlot slot);
// Stores the screen words (already in packet corner order) and links the
// packet at the head of the bucket.
void linkPacket(const psx::present::EmitMemory& memory, PacketShape shape, std::uint32_t packet, std::uint32_t bucket,
                const std::array<std::uint32_t, 4>& screen);

}  // namespace vlm
