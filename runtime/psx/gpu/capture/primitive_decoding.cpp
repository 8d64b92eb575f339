/*
 * Decodes the words of one GP0 command into the frame record's entry types: polygons, single lines
 * and sprites become draw primitives, and fills and copies become VRAM entries. Where the packet
 * view holds a GTE place for a position word, the vertex takes that place's depth, sort value and
 * tag. It also takes the place's sub-pixel offset when the place lies near the integer position
 * the word gives. Polygon decoding walks the words with a cursor through readPolygonVertex and
 * polygonPositionWord. moveVerticesX goes the other way and edits a run of packed commands in
 * place.
 */
#include "psx/gpu/capture/primitive_decoding.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kit/gpu/hardware.h"

namespace psx::gpu {

using present::PrimitiveKind;

namespace {

// A place further than this from the integer position belongs to a vertex
// the guest moved after projecting it.
constexpr float kPlaceReach = 2.0f;
// A copy's coordinate words keep sub-pixel parts only below one pixel.
constexpr float kCopySubReach = 1.0f;

// Both coordinates in one 8-byte store (x below y, little-endian): the
// draw offset and the digest read them back as one 8-byte word, which two
// 4-byte stores still on their way to the cache could not hand over.
void setPosition(present::RecordVertex& vertex, std::uint32_t word) {
    // The single 8-byte store needs y to sit right after x, and the x-below-y order needs a
    // little-endian host; both are checked at compile time.
    static_assert(offsetof(present::RecordVertex, y) == offsetof(present::RecordVertex, x) + sizeof(std::int32_t));
    static_assert(std::endian::native == std::endian::little);
    // Each 16-bit half goes through the kit's signExtend11 and is then cast to 32 bits. x goes
    // into the low word and y into the high word.
    const std::uint64_t position = static_cast<std::uint32_t>(kit::gpu::signExtend11(word)) |
                                   std::uint64_t{static_cast<std::uint32_t>(kit::gpu::signExtend11(word >> 16))} << 32;
    std::memcpy(&vertex.x, &position, sizeof position);
}

void setColour(present::RecordVertex& vertex, std::uint32_t word) {
    vertex.r = static_cast<std::uint8_t>(word);
    vertex.g = static_cast<std::uint8_t>(word >> 8);
    vertex.b = static_cast<std::uint8_t>(word >> 16);
}

// A position with no place in the view keeps its integer position and the zero depth, sort and tag
// of a fresh vertex.
void placeFrom(present::RecordVertex& vertex, PacketView view, std::size_t index) {
    if (const GtePlace* place = placeAt(view, index)) {
        applyPlace(vertex, *place);
    }
}

// The flags every kind takes from its command word.
void setCommandFlags(present::DrawPrimitive& primitive, const Gp0Command& command) {
    primitive.textured = command.textured();
    primitive.gouraud = command.gouraud();
    primitive.semiTransparent = command.semiTransparent();
    // Modulation is set only for a textured command that does not ask for raw texture. An
    // untextured command never modulates.
    primitive.modulate = command.textured() && !command.rawTexture();
}

// A primitive with the flags every kind shares and nothing recorded yet.
present::DrawPrimitive blankPrimitive(const Gp0Command& command) {
    present::DrawPrimitive primitive{};
    setCommandFlags(primitive, command);
    return primitive;
}

std::optional<present::DrawPrimitive> decodePolygon(PacketView view, const Gp0Command& command) {
    present::DrawPrimitive primitive = blankPrimitive(command);
    const Gp0PrimitiveFlags flags = Gp0PrimitiveFlags::of(command.word);
    primitive.kind = PrimitiveKind::polygon;
    primitive.vertexCount = command.quad() ? 4 : 3;
    // The cursor starts at the command word because the first vertex's colour sits in the command
    // word's low bytes.
    std::uint32_t cursor = 0;
    for (std::int32_t j = 0; j < primitive.vertexCount; ++j) {
        const bool first = j == 0;
        // The position word's index is taken before readPolygonVertex moves the cursor past the
        // vertex. For a flat textured triangle the words are command, position, uv, position, uv,
        // position, uv, so the positions land at 1, 3 and 5.
        const std::uint32_t positionWord = polygonPositionWord(cursor, flags, first);
        // Each flat vertex after the first copies its colour from vertex 0, which has already been
        // written by then.
        readPolygonVertex(view.words, cursor, flags, primitive.vertices[0], first, primitive.vertices[j]);
        placeFrom(primitive.vertices[j], view, positionWord);
    }
    if (command.textured()) {
        const std::uint32_t texture = polygonTexture(view.words);
        // The CLUT attribute sits in the low half of the value polygonTexture returns, and the
        // texture-page attribute in the high half.
        primitive.clutAttribute = static_cast<std::uint16_t>(texture & kClutAttributeMask);
        applyTexPageAttribute(primitive.state, static_cast<std::uint16_t>(texture >> 16));
    }
    return primitive;
}

// The sub-pixel part a place gives an integer coordinate, 0 beyond a pixel.
float copySub(float place, std::int32_t value) {
    // For example, a place of 10.4 on a coordinate of 10 gives 0.4. A place of 12.0 on the same
    // coordinate gives 0, because it is two pixels away.
    const float d = place - static_cast<float>(value);
    return std::fabs(d) < kCopySubReach ? d : 0.0f;
}

struct CopyCoordinate {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float subX = 0;
    float subY = 0;
};

CopyCoordinate copyCoordinate(PacketView view, std::size_t index, std::uint32_t xMask) {
    const std::uint32_t word = view.words[index];
    // x keeps the bits that xMask selects and y keeps 9 bits of the upper half. Both come out as
    // unsigned, with no sign extension.
    CopyCoordinate coordinate{static_cast<std::int32_t>(word & xMask), static_cast<std::int32_t>((word >> 16) & 0x1FF)};
    if (const GtePlace* place = placeAt(view, index)) {
        coordinate.subX = copySub(place->x, coordinate.x);
        coordinate.subY = copySub(place->y, coordinate.y);
    }
    return coordinate;
}

}  // namespace

// Depth, sort and tag are always copied. The sub-pixel offsets change only when both axes lie
// within kPlaceReach. For example, a place at 100.5 on x 100 sets subX to 0.5, while a place 3
// pixels away leaves both subX and subY as they were.
void applyPlace(present::RecordVertex& vertex, const GtePlace& place) {
    vertex.depth = place.depth;
    vertex.sort = place.sort;
    vertex.tag = place.tag;
    const float dx = place.x - static_cast<float>(vertex.x);
    const float dy = place.y - static_cast<float>(vertex.y);
    if (std::fabs(dx) < kPlaceReach && std::fabs(dy) < kPlaceReach) {
        vertex.subX = dx;
        vertex.subY = dy;
    }
}

void decodeSprite(PacketView view, present::DrawPrimitive& primitive) {
    const Gp0Command command{view.words[0]};
    setCommandFlags(primitive, command);
    primitive.kind = PrimitiveKind::sprite;
    primitive.vertexCount = 1;
    present::RecordVertex& vertex = primitive.vertices[0];
    // A sprite's colour is in the command word and its position in word 1. The texture word and
    // the size word follow only when the command has them, so `next` tracks which word comes next.
    setColour(vertex, view.words[0]);
    setPosition(vertex, view.words[1]);
    placeFrom(vertex, view, 1);
    std::uint32_t next = 2;
    if (command.textured()) {
        const std::uint32_t word = view.words[next++];
        vertex.u = static_cast<std::uint8_t>(word);
        vertex.v = static_cast<std::uint8_t>(word >> 8);
        primitive.clutAttribute = static_cast<std::uint16_t>((word >> 16) & kClutAttributeMask);
    }
    // A spriteSize of 1 to 3 picks a fixed square of side 1, 8 or 16. A spriteSize of 0 reads the
    // size from the next word: 10 bits of width and 9 bits of height.
    static constexpr std::array<std::int32_t, 4> kFixedSizes = {0, 1, 8, 16};
    if (command.spriteSize() == 0) {
        const std::uint32_t size = view.words[next];
        primitive.width = static_cast<std::int32_t>(size & 0x3FF);
        primitive.height = static_cast<std::int32_t>((size >> 16) & 0x1FF);
    } else {
        primitive.width = primitive.height = kFixedSizes[command.spriteSize()];
    }
}

present::RecordVertex colourVertex(std::uint32_t word) {
    present::RecordVertex vertex{};
    setColour(vertex, word);
    return vertex;
}

void readPolygonVertex(std::span<const std::uint32_t> words, std::uint32_t& cursor, const Gp0PrimitiveFlags& flags,
                       const present::RecordVertex& previous, bool first, present::RecordVertex& vertex) {
    // The vertex is cleared first, so sub-pixel offsets and places from an earlier decode never
    // carry over.
    vertex = present::RecordVertex{};
    if (first || flags.gouraud) {
        setColour(vertex, words[cursor++]);
    } else {
        // A flat vertex takes its texture coordinates from the previous vertex too. A textured
        // command then overwrites them just below.
        vertex.r = previous.r;
        vertex.g = previous.g;
        vertex.b = previous.b;
        vertex.u = previous.u;
        vertex.v = previous.v;
    }
    setPosition(vertex, words[cursor++]);
    if (flags.textured) {
        const std::uint32_t texcoord = words[cursor++];
        vertex.u = static_cast<std::uint8_t>(texcoord);
        vertex.v = static_cast<std::uint8_t>(texcoord >> 8);
    }
}

std::uint32_t polygonTexture(std::span<const std::uint32_t> words) {
    // The CLUT attribute comes from the upper half of word 2, the first texture-coordinate word.
    // The page attribute comes from the upper half of the second texture-coordinate word, which is
    // word 4 when flat and word 5 with gouraud, because of the extra colour word.
    const std::uint32_t clut = (words[2] >> 16) & kClutAttributeMask;
    const std::uint32_t page = words[Gp0PrimitiveFlags::of(words[0]).gouraud ? 5 : 4] >> 16;
    return page << 16 | clut;
}

void applyTexPageAttribute(present::RecordDrawState& state, std::uint16_t attribute) {
    // For example, an attribute of 0x13 gives a page at x 192 and y 256.
    state.texPageX = (attribute & 0xF) * 64;
    state.texPageY = (attribute & 0x10) != 0 ? 256 : 0;
    state.blendMode = (attribute >> 5) & 3;
    state.textureDepth = static_cast<present::TextureDepth>((attribute >> 7) & 3);
}

void decodePlacedLineEnds(PacketView view, present::RecordVertex& a, present::RecordVertex& b) {
    const bool gouraud = Gp0Command{view.words[0]}.gouraud();
    a = colourVertex(view.words[0]);
    setPosition(a, view.words[1]);
    // A gouraud line has a colour word before its second position, so b's position moves from word
    // 2 to word 3. A flat line's b reuses the command word's colour.
    const std::size_t bPosition = gouraud ? 3 : 2;
    b = gouraud ? colourVertex(view.words[2]) : colourVertex(view.words[0]);
    setPosition(b, view.words[bPosition]);
    placeFrom(a, view, 1);
    placeFrom(b, view, bPosition);
}

present::RecordVertex polyLinePoint(PacketView view, std::uint32_t colourIndex, std::uint32_t positionIndex,
                                    const present::RecordVertex& previous) {
    // A flat point starts as a copy of the previous point, so its sub-pixel offsets are cleared
    // below. Without that, a place too far for applyPlace would leave the earlier point's offsets
    // in this point.
    present::RecordVertex point = colourIndex == positionIndex ? previous : colourVertex(view.words[colourIndex]);
    setPosition(point, view.words[positionIndex]);
    point.subX = 0;
    point.subY = 0;
    placeFrom(point, view, positionIndex);
    return point;
}

present::DrawPrimitive lineSegment(const Gp0Command& command, const present::RecordVertex& a,
                                   const present::RecordVertex& b) {
    present::DrawPrimitive primitive = blankPrimitive(command);
    primitive.kind = PrimitiveKind::line;
    primitive.vertexCount = 2;
    // A line is recorded untextured and unmodulated, whatever the command word's texture bit says.
    primitive.textured = false;
    primitive.modulate = false;
    primitive.vertices[0] = a;
    primitive.vertices[1] = b;
    return primitive;
}

std::optional<present::DrawPrimitive> decodePacketPrimitive(PacketView view) {
    if (view.words.empty()) {
        return std::nullopt;
    }
    const Gp0Command command{view.words[0]};
    // With at least wordCount words present, the decoders below index words without further bounds
    // checks. Poly-lines and every other command fall through to nullopt.
    if (view.words.size() < command.wordCount()) {
        return std::nullopt;
    }
    if (command.isPolygon()) {
        return decodePolygon(view, command);
    }
    if (command.isLine() && !command.isPolyLine()) {
        present::RecordVertex a{};
        present::RecordVertex b{};
        decodePlacedLineEnds(view, a, b);
        return lineSegment(command, a, b);
    }
    if (command.isSprite()) {
        present::DrawPrimitive sprite{};
        decodeSprite(view, sprite);
        return sprite;
    }
    return std::nullopt;
}

present::VramFill decodeFill(std::span<const std::uint32_t> words, const present::RecordDrawState& state) {
    present::VramFill fill{};
    // Masking with 0x3F0 rounds x down to a multiple of 16. The width is rounded up to one, so 20
    // becomes 32 and 0 stays 0.
    fill.x = static_cast<std::int32_t>(words[1] & 0x3F0);
    fill.y = static_cast<std::int32_t>((words[1] >> 16) & 0x1FF);
    fill.width = static_cast<std::int32_t>(((words[2] & 0x3FF) + 15) & ~15u);
    fill.height = static_cast<std::int32_t>((words[2] >> 16) & 0x1FF);
    const std::uint32_t colour = words[0];
    // Each 8-bit channel of the 24-bit colour drops its low 3 bits to form a 15-bit pixel. For
    // example, 0x00FF8000 gives 0x7E00.
    fill.colour =
        static_cast<std::uint16_t>((colour >> 3 & 0x1F) | (colour >> 11 & 0x1F) << 5 | (colour >> 19 & 0x1F) << 10);
    fill.undrawnRowParity = state.undrawnRowParity;
    return fill;
}

present::VramCopy decodeCopy(PacketView view, const present::RecordDrawState& state) {
    const CopyCoordinate source = copyCoordinate(view, 1, 0x3FF);
    const CopyCoordinate destination = copyCoordinate(view, 2, 0x3FF);
    const CopyCoordinate size = copyCoordinate(view, 3, 0x3FF);
    present::VramCopy copy{};
    copy.srcX = source.x;
    copy.srcY = source.y;
    copy.dstX = destination.x;
    copy.dstY = destination.y;
    // A size of 0 on either axis stands for the whole VRAM width or height.
    copy.width = size.x == 0 ? kit::gpu::kVramWidth : size.x;
    copy.height = size.y == 0 ? kit::gpu::kVramHeight : size.y;
    copy.setMask = state.setMask;
    copy.checkMask = state.checkMask;
    copy.srcSubX = source.subX;
    copy.srcSubY = source.subY;
    copy.dstSubX = destination.subX;
    copy.dstSubY = destination.subY;
    copy.sizeSubX = size.subX;
    copy.sizeSubY = size.subY;
    copy.slot = std::nullopt;
    return copy;
}

// All positions are gathered first and written only after every command has been checked, so a
// false return leaves the words unchanged.
bool moveVerticesX(std::span<std::uint32_t> words, std::int32_t dx) {
    std::vector<std::size_t> marked;
    for (std::size_t j = 0; j < words.size();) {
        const Gp0Command command{words[j]};
        const std::size_t count = command.wordCount();
        if (command.isPolyLine() || j + count > words.size()) {
            return false;
        }
        if (command.isSprite()) {
            marked.push_back(j + 1);
        } else if (command.isPolygon()) {
            // Each vertex of a polygon spans one position word, plus one texture word if textured
            // and one colour word if gouraud, in the order colour, position, texture. Vertex n's
            // position therefore sits at 1 + n × stride.
            const std::size_t stride = 1 + command.textured() + command.gouraud();
            for (std::size_t point = 0; point < (command.quad() ? 4u : 3u); ++point) {
                marked.push_back(j + 1 + point * stride);
            }
        } else if (command.isLine()) {
            marked.push_back(j + 1);
            marked.push_back(j + 2 + command.gouraud());
        }
        j += count;
    }
    for (std::size_t index : marked) {
        const std::uint32_t word = words[index];
        // Only the low 16 bits change, and they wrap. For example, 0x00200010 with dx 5 becomes
        // 0x00200015, and an x of 0 with dx −1 becomes 0xFFFF while the y half stays as it was.
        words[index] = (word & 0xFFFF0000) | ((word + static_cast<std::uint32_t>(dx)) & 0xFFFF);
    }
    return true;
}

}  // namespace psx::gpu
