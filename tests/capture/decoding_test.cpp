/*
 * Tests how captured GP0 words are decoded into draw primitives, fills and copies, with sub-pixel
 * projection places attached to vertex words, along with the draw-state model and the draw-mode
 * tracker. The Packets helper lays several packets into one word array and gives each its node
 * address. decodePackets then turns the whole chain into RecordEntry values, and refuses any chain
 * whose packets cannot be decoded whole.
 */
#include "psx/gpu/capture/primitive_decoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "psx/gpu/capture/Gp0DrawState.h"
#include "psx/present/replay/DrawModeTracker.h"

namespace {

using psx::gpu::CapturedPacket;
using psx::gpu::Gp0DrawState;
using psx::gpu::GtePlace;
using psx::gpu::PacketView;
using psx::present::DrawPrimitive;
using psx::present::PrimitiveKind;
using psx::present::RecordDrawState;
using psx::present::RecordEntry;
using psx::present::RecordVertex;

// A place moves a vertex by its distance from the integer position: 11.9 - 10 gives subX 1.9, and
// 18.1 - 20 gives subY -1.9.
TEST(PrimitiveDecoding, APlaceSetsSubPixelsOnlyWithinTwoPixels) {
    RecordVertex near{};
    near.x = 10;
    near.y = 20;
    psx::gpu::applyPlace(near, {11.9f, 18.1f, 3.0f, 4.0f, 5});
    EXPECT_FLOAT_EQ(near.subX, 1.9f);
    EXPECT_FLOAT_EQ(near.subY, -1.9f);

    // Here x is off by exactly 2.0 while y is only 0.5 away, yet both sub-pixels stay 0. So the
    // two-pixel limit excludes 2.0 and drops both axes together.
    RecordVertex far{};
    far.x = 10;
    far.y = 20;
    psx::gpu::applyPlace(far, {12.0f, 20.5f, 3.0f, 4.0f, 5});
    EXPECT_EQ(far.subX, 0.0f);
    EXPECT_EQ(far.subY, 0.0f);
    EXPECT_EQ(far.depth, 3.0f) << "depth, sort and tag are taken even from a far place";
    EXPECT_EQ(far.sort, 4.0f);
    EXPECT_EQ(far.tag, 5u);
}

// Fill words are the colour, then the position with y in the upper and x in the lower half, then
// the size. x 0x3FF comes back as 0x3F0 and width 1 as 16, so x is rounded down and width up to
// 16-pixel steps. The 24-bit white 0xF8F8F8 becomes the 15-bit 0x7FFF.
TEST(PrimitiveDecoding, FillsCopiesAndTransferRegionsTakeTheGpusUnits) {
    const RecordDrawState state{};
    const std::vector<std::uint32_t> fill = {0x02F8F8F8, 0x000503FF, 0x00020001};
    const psx::present::VramFill decodedFill = psx::gpu::decodeFill(fill, state);
    EXPECT_EQ(decodedFill.x, 0x3F0);
    EXPECT_EQ(decodedFill.y, 5);
    EXPECT_EQ(decodedFill.width, 16);
    EXPECT_EQ(decodedFill.height, 2);
    EXPECT_EQ(decodedFill.colour, 0x7FFF);

    // Places line up with copy words by index. The source word 0x00020001 is x 1, y 2, and its
    // place 2.0, 2.5 is 1.0 and 0.5 away, so only y keeps a sub-pixel. The destination 3, 4 with
    // place 3.25 gives dstSubX 0.25.
    const std::vector<std::uint32_t> copy = {0x80000000, 0x00020001, 0x00040003, 0x00000000};
    const std::vector<std::optional<GtePlace>> places = {std::nullopt, GtePlace{2.0f, 2.5f}, GtePlace{3.25f, 4.0f}};
    const psx::present::VramCopy decodedCopy = psx::gpu::decodeCopy({copy, places}, state);
    EXPECT_EQ(decodedCopy.width, 1024);
    EXPECT_EQ(decodedCopy.height, 512);
    EXPECT_EQ(decodedCopy.srcSubX, 0.0f) << "a whole pixel away is dropped";
    EXPECT_EQ(decodedCopy.srcSubY, 0.5f);
    EXPECT_EQ(decodedCopy.dstSubX, 0.25f);
    EXPECT_EQ(decodedCopy.sizeSubX, 0.0f) << "a word without a place has none";

    // A size of zero reads as the full 1024 by 512 area, both in decodeCopy above and in
    // transferRegion.
    const psx::gpu::VramRect whole = psx::gpu::Gp0Command::transferRegion({0x00000000, 0x00000000});
    EXPECT_EQ(whole.width, 1024);
    EXPECT_EQ(whole.height, 512);
}

TEST(PrimitiveDecoding, ALaterFlatVertexTakesTheFirstVertexsColour) {
    // Command 0x28 with colour 0x102030 is a flat quad with four position words. The colour's low
    // byte is red and its high byte blue, and every vertex copies it. The last word 0x00100010 is
    // x 16, y 16.
    const std::vector<std::uint32_t> words = {0x28102030, 0x00000000, 0x00000010, 0x00100000, 0x00100010};
    const std::optional<DrawPrimitive> quad = psx::gpu::decodePacketPrimitive({words, {}});
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->vertexCount, 4);
    for (const RecordVertex& vertex : quad->vertices) {
        EXPECT_EQ(vertex.r, 0x30);
        EXPECT_EQ(vertex.b, 0x10);
    }
    EXPECT_EQ(quad->vertices[3].x, 16);
    EXPECT_EQ(quad->vertices[3].y, 16);
    // Dropping the last vertex word makes the packet too short, and decoding yields nothing.
    EXPECT_FALSE(psx::gpu::decodePacketPrimitive({std::span(words).first(4), {}})) << "one word short";
}

TEST(PrimitiveDecoding, MovingVerticesWrapsXInItsHalfAndRefusesPolyLines) {
    // Position words keep x in the low half, so moving 0x0005FFFF by 1 wraps x to 0x0000 and
    // leaves y at 5. Both the triangle and the sprite after it move, while their colour words stay
    // as they are.
    std::vector<std::uint32_t> packet = {0x20FFFFFF, 0x0005FFFF, 0x00060000, 0x00070001, 0x68000000, 0x00090002};
    ASSERT_TRUE(psx::gpu::moveVerticesX(packet, 1));
    EXPECT_EQ(packet,
              (std::vector<std::uint32_t>{0x20FFFFFF, 0x00050000, 0x00060001, 0x00070002, 0x68000000, 0x00090003}));

    // A buffer holding a poly-line is refused as a whole, and the triangle before it is left
    // unmoved too.
    std::vector<std::uint32_t> polyLine = {0x20FFFFFF, 0x0, 0x1, 0x2, 0x48FFFFFF, 0x0, 0x1, 0x55555555};
    const std::vector<std::uint32_t> before = polyLine;
    EXPECT_FALSE(psx::gpu::moveVerticesX(polyLine, 1));
    EXPECT_EQ(polyLine, before);
}

// The E1 word sets bits 10 and 11 and texture depth 3. With bit 10 set, undrawnRowParity goes from
// the value given by setControl to -1, and it returns once E1 clears the bit. The texture-disable
// bit only takes effect after setControl(true, 1).
TEST(DrawStateModel, E1FollowsTheSkipAndTextureDisableRules) {
    Gp0DrawState state;
    state.softReset();
    state.setControl(false, 1);
    EXPECT_EQ(state.undrawnRowParity, 1);
    const std::vector<std::uint32_t> dfeOn = {0xE1000400 | 1u << 11 | 3u << 7};
    state.execute(dfeOn);
    EXPECT_EQ(state.undrawnRowParity, -1);
    EXPECT_EQ(state.textureDepth, psx::present::TextureDepth::bits15) << "mode 3 is held as 2";
    EXPECT_FALSE(state.texDisable) << "not allowed without GP1 09";
    state.setControl(true, 1);
    state.execute(dfeOn);
    EXPECT_TRUE(state.texDisable);
    const std::vector<std::uint32_t> dfeOff = {0xE1000000};
    state.execute(dfeOff);
    EXPECT_EQ(state.undrawnRowParity, 1);
    EXPECT_EQ(
        psx::gpu::describe(state),
        "area (0,0)-(0,0) offset (0,0) page (0,0) mode 0 blend 0 window 0/0 0/0 mask set false check false skip 1 "
        "texDisable false/true flip -- dfe false displaySkip 1");
}

// Packets at node 0x80100000 in one word array.
struct Packets {
    std::vector<std::uint32_t> words;
    std::vector<CapturedPacket> packets;

    // Each packet gets a node address 0x100 past the previous one, its start offset and length in
    // words, and 0x8004 as its last field, which the decoder reports back as placingSite.
    Packets& add(std::vector<std::uint32_t> packet) {
        packets.push_back({0x80100000 + 0x100 * static_cast<std::uint32_t>(packets.size()),
                           static_cast<std::uint32_t>(words.size()), static_cast<std::uint32_t>(packet.size()),
                           0x8004});
        words.insert(words.end(), packet.begin(), packet.end());
        return *this;
    }
};

// E5 sets a draw offset of 1000. The sprite at x 100 lands at 1100, which wraps to 1100 - 2048 =
// -948, while the polygon keeps 1100. The sprite's command address is 0x80100008 because the node
// word at 0x80100000 and the E5 word at +4 come before it.
TEST(PacketDecoding, ADrawOffsetWrapsSpritesButNotPolygons) {
    Packets chain;
    chain.add({0xE5000000 | 1000, 0x60FFFFFF, 0x00000064, 0x00010001}).add({0x20FFFFFF, 0x00000064, 0x0, 0x0});
    std::vector<RecordEntry> out;
    ASSERT_TRUE(psx::gpu::decodePackets(chain.words, {}, chain.packets, RecordDrawState{}, out));
    ASSERT_EQ(out.size(), 2u);
    const auto& sprite = std::get<DrawPrimitive>(out[0]);
    const auto& polygon = std::get<DrawPrimitive>(out[1]);
    EXPECT_EQ(sprite.vertices[0].x, -948);
    EXPECT_EQ(polygon.vertices[0].x, 1100);
    EXPECT_EQ(sprite.commandAddress, 0x80100008u);
    EXPECT_EQ(polygon.packetAddress, 0x80100100u);
    EXPECT_EQ(polygon.placingSite, 0x8004u);
    EXPECT_EQ(polygon.state.offsetX, 1000);
}

// Each case is a single packet that decodePackets must refuse on its own.
TEST(PacketDecoding, RefusesWhatACapturedChainCannotHold) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> packet;
    };
    const std::vector<Case> cases = {
        {"an upload", {0xA0000000, 0x0, 0x00010001, 0x0}},
        {"a read-back", {0xC0000000, 0x0, 0x00010001}},
        {"a cut command", {0x20FFFFFF, 0x0, 0x0}},
        {"a poly-line without its terminator", {0x48FFFFFF, 0x0, 0x1, 0x2}},
    };
    for (const Case& c : cases) {
        Packets chain;
        chain.add(c.packet);
        std::vector<RecordEntry> out;
        EXPECT_FALSE(psx::gpu::decodePackets(chain.words, {}, chain.packets, RecordDrawState{}, out)) << c.name;
    }
    Packets outside;
    outside.add({0x00000000});
    // Claiming two words when only one exists takes the packet past the word array.
    outside.packets[0].count = 2;
    std::vector<RecordEntry> out;
    EXPECT_FALSE(psx::gpu::decodePackets(outside.words, {}, outside.packets, RecordDrawState{}, out))
        << "a packet past the words";
    // After the erase, the only packet starts at word 1 while the single place covers word 0 only.
    // An empty place list is accepted elsewhere, but a non-empty one that stops short is refused.
    const std::vector<std::optional<GtePlace>> tooFewPlaces(1);
    outside.add({0x00000000});
    outside.packets.erase(outside.packets.begin());
    EXPECT_FALSE(psx::gpu::decodePackets(outside.words, tooFewPlaces, outside.packets, RecordDrawState{}, out))
        << "a packet past the places";
}

// The terminator ends the packet, so the triangle words after it are never decoded. The three
// vertices give two segments, and the next entry is the following packet's sprite.
TEST(PacketDecoding, APolyLineEndsItsPacket) {
    Packets chain;
    chain.add({0x48FFFFFF, 0x00000000, 0x00000010, 0x00100010, 0x55555555, 0x20FFFFFF, 0x0, 0x0, 0x0})
        .add({0x68FFFFFF, 0x00050005});
    std::vector<RecordEntry> out;
    ASSERT_TRUE(psx::gpu::decodePackets(chain.words, {}, chain.packets, RecordDrawState{}, out));
    ASSERT_EQ(out.size(), 3u) << "two segments and the next packet's sprite";
    EXPECT_EQ(std::get<DrawPrimitive>(out[1]).vertices[1].y, 16);
    EXPECT_EQ(std::get<DrawPrimitive>(out[2]).kind, PrimitiveKind::sprite);
}

// 0xE2 is not a draw-mode word, so take refuses it. The E1 word gives page field 0x12, blend 1 and
// depth 3: page x is 2 times 64, which is 128, and the set bit 4 gives y 256.
TEST(DrawModeTracker, GivesTheLastDrawModesPageToAllButTexturedPolygons) {
    psx::present::DrawModeTracker tracker;
    const std::vector<std::uint32_t> notADrawMode = {0xE2000000};
    EXPECT_FALSE(tracker.take(notADrawMode));
    const std::vector<std::uint32_t> drawMode = {0xE1000000 | 3u << 7 | 1u << 5 | 0x12};
    EXPECT_TRUE(tracker.take(drawMode));
    DrawPrimitive sprite{};
    sprite.kind = PrimitiveKind::sprite;
    tracker.apply(sprite);
    EXPECT_EQ(sprite.state.texPageX, 128);
    EXPECT_EQ(sprite.state.texPageY, 256);
    EXPECT_EQ(sprite.state.blendMode, 1);
    EXPECT_EQ(static_cast<int>(sprite.state.textureDepth), 3) << "held as the word gives it";
    // Textured polygons keep their own page, so apply leaves it at 0.
    DrawPrimitive texturedPolygon{};
    texturedPolygon.textured = true;
    tracker.apply(texturedPolygon);
    EXPECT_EQ(texturedPolygon.state.texPageX, 0);
}

}  // namespace
