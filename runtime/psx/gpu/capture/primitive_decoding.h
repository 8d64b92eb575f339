#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "psx/gpu/capture/Gp0Command.h"
#include "psx/gpu/capture/Gp0PrimitiveFlags.h"
#include "psx/gpu/capture/PacketView.h"
#include "psx/present/record/FrameRecord.h"

// The words of one GP0 command decoded into the frame record's entry types,
// with the sub-pixel positions of the GTE projections that made the
// vertices attached to them.
namespace psx::gpu {

// A CLUT attribute with its unused top bit cleared.
inline constexpr std::uint16_t kClutAttributeMask = 0x7FFF;
// A primitive without a captured palette.
inline constexpr std::uint32_t kNoClut = present::DrawPrimitive::kNoClut;

// The place of word i, when the view holds one.
inline const GtePlace* placeAt(PacketView view, std::size_t i) {
    return i < view.places.size() && view.places[i].has_value() ? &*view.places[i] : nullptr;
}

// The vertex takes the place's depth, sort and tag, and its sub-pixel
// offsets when the place lies within 2 pixels of its integer position.
void applyPlace(present::RecordVertex& vertex, const GtePlace& place);
// A vertex with the colour of bytes 0-2 of the word and nothing else.
present::RecordVertex colourVertex(std::uint32_t word);

// The index of the next polygon vertex's position word.
constexpr std::uint32_t polygonPositionWord(std::uint32_t cursor, const Gp0PrimitiveFlags& flags, bool first) {
    return first ? cursor + 1 : cursor + (flags.gouraud ? 1 : 0);
}
// Reads one polygon vertex at the cursor (colour, position, texture
// coordinates as the flags have them) into `vertex` and moves the cursor
// past it; a later flat vertex takes the previous one's colour. Written
// where the caller keeps it, as a returned vertex would be copied again.
// The flags come by reference: five bools passed as one register are put
// together on the stack and read back wider than they were stored, which
// waits for every store before them to reach the cache.
void readPolygonVertex(std::span<const std::uint32_t> words, std::uint32_t& cursor, const Gp0PrimitiveFlags& flags,
                       const present::RecordVertex& previous, bool first, present::RecordVertex& vertex);
// The CLUT attribute of a textured polygon or sprite: both hold it in the
// top half of their first texture-coordinate word.
inline std::uint16_t textureClutAttribute(std::span<const std::uint32_t> words) {
    return static_cast<std::uint16_t>((words[2] >> 16) & kClutAttributeMask);
}
// Texture-page attribute << 16 | CLUT attribute of a textured polygon.
std::uint32_t polygonTexture(std::span<const std::uint32_t> words);
// The page, blend and depth bits of a texture-page attribute (depth not
// clamped).
void applyTexPageAttribute(present::RecordDrawState& state, std::uint16_t attribute);

// Both ends of a line command, placed where the view holds places.
void decodePlacedLineEnds(PacketView view, present::RecordVertex& a, present::RecordVertex& b);
// One further poly-line point; colourIndex == positionIndex for a flat one,
// which starts as a copy of the previous point.
present::RecordVertex polyLinePoint(PacketView view, std::uint32_t colourIndex, std::uint32_t positionIndex,
                                    const present::RecordVertex& previous);
// A line primitive from a to b with the command's shading flags.
present::DrawPrimitive lineSegment(const Gp0Command& command, const present::RecordVertex& a,
                                   const present::RecordVertex& b);

// A sprite command's words (all of them) decoded into a value-initialised
// primitive where the caller keeps it.
void decodeSprite(PacketView view, present::DrawPrimitive& primitive);
// A polygon, a single line or a sprite; empty for any other command or for
// too few words.
std::optional<present::DrawPrimitive> decodePacketPrimitive(PacketView view);
present::VramFill decodeFill(std::span<const std::uint32_t> words, const present::RecordDrawState& state);
present::VramCopy decodeCopy(PacketView view, const present::RecordDrawState& state);

// Adds dx to the x of every vertex position of the packet's commands;
// false, changing nothing, for a poly-line or a command running past the
// span.
bool moveVerticesX(std::span<std::uint32_t> words, std::int32_t dx);

}  // namespace psx::gpu
