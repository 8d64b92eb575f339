/*
 * Checks the code that reads resident meshes and writes draw packets in guest memory. Each test
 * uses a fresh Fixture, whose MeshWorld writes test words through the same stub core that the
 * EmitMemory under test reads. Header decoding and the command walk are checked on layouts written
 * at meshtest::kMesh. Range merging and copying check that bytes read from guest ranges come back
 * at their own addresses through a HostMemory. The slot-packet tests read back the words that
 * setTexturePage, fillNewSlot and linkPacket leave in the scratchpad, in the two packet pools and
 * in an ordering-table bucket.
 */
#include <gtest/gtest.h>

#include "game/render/MemoryRange.h"
#include "game/render/ResidentMesh.h"
#include "game/render/SlotPackets.h"
#include "psx/present/replay/HostMemory.h"
#include "vlm/mesh_fixture.h"

namespace {

using meshtest::MeshWorld;
using vlm::MemoryRange;

// machine is declared first so it is constructed before world and memory, which both take its
// core; reordering the members would hand them a core not yet built.
struct Fixture {
    vlmtest::StubMachine machine;
    MeshWorld world{machine.core()};
    psx::present::EmitMemory memory{machine.core()};
};

TEST(ResidentMesh, HeadersDecodeOnlyInsideRam) {
    Fixture f;
    // A zero header word decodes as wide records with no vertices, and the command stream then
    // starts 8 bytes past the header.
    f.world.w32(meshtest::kMesh, 0);
    const auto wide = vlm::decodeResidentMeshLayout(f.memory, meshtest::kMesh);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->wideRecords);
    EXPECT_EQ(wide->vertexCount, 0u);
    EXPECT_EQ(wide->commands, meshtest::kMesh + 8);

    f.world.w32(meshtest::kMesh, 0x80000000);
    EXPECT_FALSE(vlm::decodeResidentMeshLayout(f.memory, meshtest::kMesh));

    // 0x801FFFFC is the last word of main RAM as seen from 0x80000000 (2 MiB, ending at
    // 0x801FFFFF), so a header claiming even one vertex there puts the vertex block at or past
    // 0x80200000.
    f.world.w32(0x801FFFFC, 1);
    EXPECT_FALSE(vlm::decodeResidentMeshLayout(f.memory, 0x801FFFFC)) << "its vertex block would leave RAM";
    EXPECT_FALSE(vlm::decodeResidentMeshLayout(f.memory, 0x1F800000)) << "the scratchpad is no mesh";

    // One kind-0x11 command with a single primitive over vertices 0, 1 and 2.
    f.world.writeMesh({{}, {}, {}}, {{0x11, {{{0, 1, 2, 0}}}}});
    const auto cached = vlm::walkResidentMesh(f.memory, meshtest::kMesh);
    // The same mesh is read through its mirror 0x20000000 higher; the walk's end must come back in
    // that segment, at the same offset from the start as the cached walk's.
    const auto uncached = vlm::walkResidentMesh(f.memory, meshtest::kMesh + 0x20000000);
    ASSERT_TRUE(cached && uncached);
    EXPECT_EQ(uncached->primitives, 1u);
    EXPECT_EQ(uncached->end - (meshtest::kMesh + 0x20000000), cached->end - meshtest::kMesh);
}

TEST(ResidentMesh, WalksCommandsToTheEnd) {
    Fixture f;
    // writeMesh returns the address just past what it wrote; with no commands the walk still finds
    // one terminating command and counts no primitives.
    const std::uint32_t end = f.world.writeMesh({{}, {}, {}}, {});
    const auto empty = vlm::walkResidentMesh(f.memory, meshtest::kMesh);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->commands.size(), 1u);
    EXPECT_TRUE(empty->commands[0].end);
    EXPECT_EQ(empty->primitives, 0u);
    EXPECT_EQ(empty->end, end);

    const std::uint32_t mixed = f.world.writeMesh({{}, {}, {}, {}}, {{0x00, {{}, {}}}, {0x8011, {{}, {}, {}}}}, 0x1F);
    const auto stream = vlm::walkResidentMesh(f.memory, meshtest::kMesh);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->commands.size(), 3u);
    // Strides traced from these checks: command 0 (kind 0x00, two primitives) spans a 4-byte
    // header and 24 bytes, 12 per primitive; command 1 (kind 0x8011, three primitives) spans 4 and
    // 12, 4 per primitive; 2 + 3 gives the 5 primitives, and command 2 is the terminator.
    EXPECT_EQ(stream->commands[1].address, stream->commands[0].address + 4 + 24);
    EXPECT_EQ(stream->commands[2].address, stream->commands[1].address + 4 + 12);
    EXPECT_EQ(stream->primitives, 5u);
    EXPECT_EQ(stream->end, mixed);

    // Zeroing the halfword 2 bytes into command 1's header makes the whole walk fail, not yield a
    // shortened stream.
    f.world.w16(stream->commands[1].address + 2, 0);
    EXPECT_FALSE(vlm::walkResidentMesh(f.memory, meshtest::kMesh)) << "a drawing command counts one at least";
}

TEST(MemoryRanges, MergeOverlappingAndTouchingRanges) {
    // {0x100, 16} covers 0x100..0x10F; {0x110, 4} starts right at its end and {0x108, 2} lies
    // inside, so all three fuse into 20 bytes from 0x100.
    EXPECT_EQ(vlm::unionOf({{0x100, 16}, {0x110, 4}, {0x108, 2}}), (std::vector<MemoryRange>{{0x100, 20}}));
    // Disjoint ranges come back sorted by start, not in input order.
    EXPECT_EQ(vlm::unionOf({{0x200, 4}, {0x100, 4}}), (std::vector<MemoryRange>{{0x100, 4}, {0x200, 4}}));
}

TEST(MemoryRanges, CopiesLandWhereTheyWereRead) {
    Fixture f;
    f.world.w32(0x80100000, 0x44332211);
    f.world.w32(0x80100004, 0x88776655);
    const std::vector<MemoryRange> ranges{{0x80100000, 6}, {0x80100010, 4}};
    // The ranges' bytes are concatenated, 6 + 4 = 10; byte 5 is the second byte of the
    // little-endian word 0x88776655 at 0x80100004, that is 0x66.
    const std::vector<std::byte> bytes = vlm::readRanges(f.memory, ranges);
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[5], std::byte{0x66});
    psx::present::HostMemory host;
    vlm::provideRanges(host, ranges, bytes);
    // The guest word is zeroed after the copy, so the reads below can only be served from the host
    // copy.
    f.world.w32(0x80100000, 0);
    const psx::present::EmitMemory copy{f.machine.core(), &host};
    EXPECT_EQ(copy.lw(0x80100000), 0x44332211u);
    EXPECT_EQ(copy.lhu(0x80100004), 0x6655u);
    EXPECT_EQ(copy.lb(0x80100005), 0x66);
}

TEST(SlotPackets, BlendBitsChooseTheCommandBytes) {
    struct Case {
        int attributes;
        std::uint32_t quad, triangle, blend;
    };
    // Traced mapping: attribute 0x60 gives the opaque GP0 commands 0x3C (quad) and 0x34 (triangle)
    // with blend word 0, while 0x00 and 0x20 give the semi-transparent 0x3E and 0x36 with blend
    // words 0x20 and 0x40; the 0x300 bits are set in every case and the return is 0x30 each time.
    for (const Case c : {Case{0x60, 0x3C000000, 0x34000000, 0}, Case{0x00, 0x3E000000, 0x36000000, 0x20},
                         Case{0x20, 0x3E000000, 0x36000000, 0x40}}) {
        Fixture f;
        EXPECT_EQ(vlm::setTexturePage(f.memory, c.attributes | 0x300), 0x30u);
        EXPECT_EQ(f.world.r32(0x1F800030), c.quad) << c.attributes;
        EXPECT_EQ(f.world.r32(0x1F800034), c.triangle) << c.attributes;
        EXPECT_EQ(f.world.r32(0x1F80002C), c.blend) << c.attributes;
    }
}

TEST(SlotPackets, NewSlotsTakeColoursCornersAndClutsFromTheMesh) {
    for (const std::uint32_t fixedClut : {0u, 1u}) {
        Fixture f;
        f.world.w32(0x800CD200, 0x01230005);  // CLUT id 0x123, page 5
        f.world.w16(0x800CD208, fixedClut);
        f.world.preparePools(0);
        f.world.writeMesh({{.colour = 0x7FFF}, {.colour = 0x7FFF}, {.colour = 0x001F}, {.colour = 0x03E0}},
                          {{0x00, {{{0, 1, 2, 3}, {0xC0C0, 0x0101, 0x0202, 0x0303}}}}});
        vlm::setTexturePage(f.memory, 0x60);
        // The primitive lies past a 4-byte mesh header, four 8-byte vertices (32 bytes) and its
        // command's 4-byte header; the vertices sit 8 bytes apart from kMesh + 4.
        const std::uint32_t primitive = meshtest::kMesh + 4 + 32 + 4;
        const std::array<std::uint32_t, 4> vertices{meshtest::kMesh + 4, meshtest::kMesh + 12, meshtest::kMesh + 20,
                                                    meshtest::kMesh + 28};
        const std::uint32_t n = meshtest::slotIndex(0);
        // The result packs both packet addresses: the pool-0 record in the upper 32 bits and the
        // pool-1 record in the lower.
        const std::uint64_t packets = vlm::fillNewSlot(f.memory, {0x101}, primitive, vertices, {n, meshtest::kPool0});
        const std::uint32_t r = meshtest::kPool0 + 4 * n;
        EXPECT_EQ(packets, std::uint64_t{r} << 32 | (meshtest::kPool1 + 4 * n));
        for (const std::uint32_t packet : {r, meshtest::kPool1 + 4 * n}) {
            // Packets follow the GP0 shaded textured quad layout, a tag word and then 12 bytes per
            // corner of colour, position and texture word, so colours sit at +4, +16, +28, +40 and
            // texture words at +12, +24, +36, +48; 0x7FFF yields 0xF8 per channel, each 5-bit
            // value shifted left by 3.
            EXPECT_EQ(f.world.r32(packet + 4), 0x3CF8F8F8u) << "corner 0 keeps its top byte for the command";
            EXPECT_EQ(f.world.r32(packet + 16), 0xFFF8F8F8u) << "later corners carry the colour's upper bits";
            // Mesh corner 3's 0x03E0 lands as 0x00F800 in packet corner 2 and mesh corner 2's
            // 0x001F as 0xF80000 in packet corner 3; their texture words swap the same way, 0x0303
            // then 0x0202.
            EXPECT_EQ(f.world.r32(packet + 28) & 0xFFFFFF, 0x00F800u) << "packet corner 2 is mesh corner 3";
            EXPECT_EQ(f.world.r32(packet + 40) & 0xFFFFFF, 0xF80000u);
            // With the flag at 0x800CD208 set, the CLUT half is the stored id 0x0123; with it
            // clear, the expected half is 0x0132.
            EXPECT_EQ(f.world.r32(packet + 12), (fixedClut != 0 ? 0x01230000u : 0x01320000u) + 0xC0C0);
            // 0x0065 is page 5 from 0x800CD200 combined with the 0x60 passed to setTexturePage.
            EXPECT_EQ(f.world.r32(packet + 24), 0x00650000u + 0x0101) << "the page half takes the blend bits";
            EXPECT_EQ(f.world.r16(packet + 36), 0x0303u);
            EXPECT_EQ(f.world.r16(packet + 48), 0x0202u);
        }
    }
}

// Each link points the bucket at the new packet and gives the new tag the bucket's old low 24
// bits, so the last linked is reached first: bucket, second, first, 0x123456. The tag's top byte
// is 8 for first and 6 for second, and values go from +8 in 8-byte steps: first's fourth value (4)
// sits at +32 and second's third (7) at +24.
TEST(SlotPackets, LinksPushOntoTheBucketHead) {
    Fixture f;
    const std::uint32_t bucket = meshtest::kOrderingTable;
    f.world.w32(bucket, 0x00123456);
    const std::uint32_t first = meshtest::kPool0 + 0x40;
    const std::uint32_t second = meshtest::kPool0 + 0x80;
    vlm::linkPacket(f.memory, {0x001}, first, bucket, {1, 2, 3, 4});
    vlm::linkPacket(f.memory, {0x000}, second, bucket, {5, 6, 7, 0});
    EXPECT_EQ(f.world.r32(bucket), second & 0xFFFFFF);
    EXPECT_EQ(f.world.r32(second), 0x06000000u | (first & 0xFFFFFF));
    EXPECT_EQ(f.world.r32(first), 0x08123456u);
    EXPECT_EQ(f.world.r32(first + 8 + 3 * 8), 4u);
    EXPECT_EQ(f.world.r32(second + 8 + 2 * 8), 7u);
}

}  // namespace
