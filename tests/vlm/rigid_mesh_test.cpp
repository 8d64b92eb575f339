/*
 * Drives RigidMeshDrawer's plan and run over a mesh that the MeshWorld fixture writes into stub
 * memory. It then reads back the ordering-table bucket, the packet slot and the scratch words the
 * run leaves. Each case builds a fresh Rigid, so pools, tables and slot indexes start from the
 * fixture's state, and run() expects plan to accept before it runs. The cases cover which polygon
 * kinds draw, back-facing halves, polygons nearer than the near record's limit, slot reuse across
 * runs, and the inputs plan refuses.
 */
#include <gtest/gtest.h>

#include "game/render/RigidMeshDrawer.h"
#include "vlm/mesh_fixture.h"

namespace {

using meshtest::MeshWorld;
using meshtest::Vertex;

// A run that stages no fourth corner leaves this word at 0x1F80007C unchanged, which is what the
// triangles test checks.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;
// Each bucket is one word, so this is bucket 64, the one the fixture's square links into at depth
// 256.
constexpr std::uint32_t kBucketAtDepth256 = meshtest::kOrderingTable + 4 * 64;

struct Rigid {
    Rigid() {
        world.preparePools(8);
        // 0x800A1108 points at the depth table, 0x800A1184 holds the far limit and 0x800A11CC
        // points at the slot-index array. The plan cases change each of these to show what plan
        // refuses.
        world.w32(0x800A1108, meshtest::kDepthTable);
        world.w32(0x800A1184, 0x1000);
        world.w32(0x800A11CC, meshtest::kSlotIndexes);
        world.w32(0x1F80007C, kSentinel);
    }
    vlm::MeshDrawResult run() {
        const psx::present::EmitMemory memory{machine.core()};
        const vlm::MeshDrawCall call{
            .routine = 0x80017FF8, .a0 = meshtest::kMesh, .a2 = meshtest::kOrderingTable, .a3 = meshtest::kNearRecord};
        EXPECT_TRUE(vlm::RigidMeshDrawer::plan(memory, call));
        return vlm::RigidMeshDrawer::run(memory, call);
    }

    vlmtest::StubMachine machine;
    MeshWorld world{machine.core()};
};

// A square facing the camera, and a quad whose first half faces away while
// its second half faces it.
const std::vector<Vertex> kSquare{{.x = 10, .y = 10}, {.x = 10, .y = 50}, {.x = 50, .y = 50}, {.x = 50, .y = 10}};
const std::vector<Vertex> kTwisted{{.x = 10, .y = 10}, {.x = 30, .y = 60}, {.x = 50, .y = 50}, {.x = 10, .y = 50}};

TEST(RigidMeshDrawer, TrianglesOnlyNeverStageAFourthCorner) {
    Rigid r;
    r.world.writeMesh(kSquare, {{0x01, {{{0, 1, 2, 0}}}}, {0x11, {{{0, 2, 3, 0}}}}});
    const vlm::MeshDrawResult result = r.run();
    EXPECT_EQ(r.world.r32(0x1F80007C), kSentinel);
    EXPECT_EQ(result.v0(), 0u);
    EXPECT_NE(r.world.r32(kBucketAtDepth256), 0u);
}

TEST(RigidMeshDrawer, OnlyQuadsTestedOnBothHalvesShowTheirSecondHalf) {
    // Kind 4 tests both halves, draws the facing second half and returns 0. Kind 0 draws nothing
    // and returns 1, and the bucket stays empty.
    for (const std::uint16_t kind : {0, 4}) {
        Rigid r;
        r.world.writeMesh(kTwisted, {{kind, {{{0, 1, 2, 3}}}}});
        const vlm::MeshDrawResult result = r.run();
        EXPECT_EQ(result.v0(), kind == 4 ? 0u : 1u) << kind;
        EXPECT_EQ(r.world.r32(kBucketAtDepth256) != 0, kind == 4) << kind;
    }
}

TEST(RigidMeshDrawer, PolygonsNearerThanTheLimitGiveTheirSlotBack) {
    Rigid r;
    r.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}});
    r.world.w16(meshtest::kSlotIndexes, 48);
    r.world.w32(meshtest::kNearRecord + 12, 100);  // every corner at 256 < 4 * 100
    // The polygon is nearer than the limit, so it gives slot 48 back: its index is reset to 0, 48
    // goes into the returned list, and the list pointer at 0x1F80004C moves on by one halfword.
    const vlm::MeshDrawResult result = r.run();
    EXPECT_EQ(result.v0(), 1u) << "nothing drawn";
    EXPECT_EQ(r.world.r32(kBucketAtDepth256), 0u);
    EXPECT_EQ(r.world.r16(meshtest::kSlotIndexes), 0u);
    EXPECT_EQ(r.world.r16(meshtest::kReturnedList), 48u);
    EXPECT_EQ(r.world.r32(0x1F80004C), meshtest::kReturnedList + 2);
}

TEST(RigidMeshDrawer, DrawnPolygonsKeepTheirSlotsAndLinkInPacketOrder) {
    struct Case {
        std::uint16_t kind;
        std::uint32_t stride;
        std::vector<std::uint32_t> corners;  // screen words in packet order
    };
    // A quad's mesh corners 2 and 3 trade places in its packet; a triangle keeps its own three.
    const std::vector<Case> cases{{0x10, 8, {10 | 10 << 16, 10 | 50 << 16, 50 | 10 << 16, 50 | 50 << 16}},
                                  {0x11, 8, {10 | 10 << 16, 10 | 50 << 16, 50 | 50 << 16}},
                                  {0x01, 12, {10 | 10 << 16, 10 | 50 << 16, 50 | 50 << 16}}};
    for (const Case& c : cases) {
        Rigid r;
        r.world.writeMesh(kSquare, {{c.kind, {{{0, 1, 2, 3}}}}});
        r.run();
        // The packet for slot n sits at kPool0 + 4n, and the bucket keeps only its low 24 bits as
        // the link. The corner screen words, with x in the low half and y in the high half, start
        // 8 bytes in and step by the case's stride.
        const std::uint32_t n = meshtest::slotIndex(0);
        const std::uint32_t packet = meshtest::kPool0 + 4 * n;
        EXPECT_EQ(r.world.r16(meshtest::kSlotIndexes), n) << c.kind;
        // Taking a slot moves the free-list pointer at 0x1F800050 on by one halfword.
        EXPECT_EQ(r.world.r32(0x1F800050), meshtest::kFreeList + 2) << c.kind;
        EXPECT_EQ(r.world.r32(kBucketAtDepth256), packet & 0xFFFFFF) << c.kind;
        for (unsigned i = 0; i < c.corners.size(); ++i) {
            EXPECT_EQ(r.world.r32(packet + 8 + c.stride * i), c.corners[i]) << c.kind << " corner " << i;
        }

        r.run();  // drawn again: the slot stays, no new one is taken
        EXPECT_EQ(r.world.r32(0x1F800050), meshtest::kFreeList + 2) << c.kind;
    }
}

TEST(RigidMeshDrawer, PlansRefuseWhatTheRunCannotReadOrLink) {
    struct Case {
        const char* name;
        void (*setup)(Rigid&);
        std::uint32_t orderingTable;
        bool planned;
    };
    // With the far limit 0x1000, the deepest bucket sits 4 * 1024 bytes in. A table at kRamEnd -
    // 4096 puts it at kRamEnd itself, while a table at kRamEnd - 4100 puts it at kRamEnd - 4, the
    // last RAM word. A far limit of 0 links only bucket 0, so a table at kRamEnd - 4 passes.
    constexpr std::uint32_t kRamEnd = 0x80200000;
    const std::vector<Case> cases{
        {"a square of a ported kind", [](Rigid&) {}, meshtest::kOrderingTable, true},
        {"a kind it does not port",
         [](Rigid& r) {
             r.world.writeMesh(kSquare, {{0x02, {{{0, 1, 2, 3}}}}});
         },
         meshtest::kOrderingTable, false},
        {"a slot-index array in device registers", [](Rigid& r) { r.world.w32(0x800A11CC, 0x1F801000); },
         meshtest::kOrderingTable, false},
        {"a depth table in device registers", [](Rigid& r) { r.world.w32(0x800A1108, 0x1F801000); },
         meshtest::kOrderingTable, false},
        {"a depth table whose entries run past RAM", [](Rigid& r) { r.world.w32(0x800A1108, kRamEnd - 0x400); },
         meshtest::kOrderingTable, false},
        {"an ordering table whose deepest bucket lies past RAM", [](Rigid&) {}, kRamEnd - 4 * 1024, false},
        {"an ordering table whose drawn buckets all lie in RAM", [](Rigid&) {}, kRamEnd - 4 * 1025, true},
        {"a far limit of 0 links only the first bucket", [](Rigid& r) { r.world.w32(0x800A1184, 0); }, kRamEnd - 4,
         true},
        {"a bucket offset off the word", [](Rigid& r) { r.world.w16(meshtest::kDepthTable + 2 * 100, 402); },
         meshtest::kOrderingTable, false},
    };
    // Only plan is called here. A depth table at kRamEnd - 0x400 has room for just 512 halfword
    // entries. An entry of 402 is not a multiple of 4, so it cannot name a bucket word.
    for (const Case& c : cases) {
        Rigid r;
        r.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}});
        c.setup(r);
        const psx::present::EmitMemory memory{r.machine.core()};
        EXPECT_EQ(
            vlm::RigidMeshDrawer::plan(
                memory,
                {.routine = 0x80017FF8, .a0 = meshtest::kMesh, .a2 = c.orderingTable, .a3 = meshtest::kNearRecord})
                .has_value(),
            c.planned)
            << c.name;
    }
}

}  // namespace
