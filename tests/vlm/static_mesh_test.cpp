/*
 * Tests the static mesh drawer's run and plan against a stub machine. The Static fixture seeds
 * guest words the drawer reads, and builds a call with fixed registers. Each test writes a mesh
 * through MeshWorld, then runs the drawer on guest memory, checking v0, the ordering-table buckets
 * and the slot lists. The plan tests check each case plan refuses, and that planning leaves memory
 * and the GTE unchanged. The last test feeds a planned dry run a host copy and compares that copy,
 * byte for byte, with what a real run leaves in guest memory.
 */
#include <gtest/gtest.h>

#include <random>

#include "game/render/StaticMeshDrawer.h"
#include "psx/present/replay/HostMemory.h"
#include "vlm/mesh_fixture.h"

namespace {

using meshtest::MeshWorld;
using meshtest::Vertex;

// Guest word holding the depth table's address, which the fixture sets to meshtest::kDepthTable.
constexpr std::uint32_t kStaticDepthTable = 0x800A12F8;
// Guest word holding the far limit: 0x1000 by default, and per case in the near/far test.
constexpr std::uint32_t kFar = 0x800A135C;
// 1404 words; Generated picks bucket offsets 4 * [0, 1403], so every generated offset lands inside
// this table.
constexpr std::uint32_t kOrderingTableBytes = 1404 * 4;

// The bucket offset for depth z in column 0 of the depth table.
std::uint32_t depthEntry(std::uint32_t z) { return meshtest::kDepthTable + 4 * z; }

struct Static {
    Static() {
        world.preparePools(8);
        world.w32(kStaticDepthTable, meshtest::kDepthTable);
        world.w32(kFar, 0x1000);
        world.w32(0x800A11CC, meshtest::kSlotIndexes);
    }
    // The NearPolygons test passes a1 = 11 and notes a threshold of 88 for it.
    vlm::MeshDrawCall call(std::uint32_t a1 = 0) const {
        return {.routine = 0x800100E4,
                .a0 = meshtest::kMesh,
                .a1 = a1,
                .a2 = 0,
                .a3 = meshtest::kNearRecord,
                .v1 = 0x77,
                .ra = 0x80012345};
    }
    std::optional<vlm::MeshDrawResult> run(std::uint32_t a1 = 0) {
        return vlm::StaticMeshDrawer::run(memory, call(a1));
    }
    std::optional<vlm::MeshDrawInputs> plan(std::uint32_t a1 = 0) {
        return vlm::StaticMeshDrawer::plan(memory, call(a1));
    }
    // Reads the halfword bucket offset for depth z, then the ordering-table word at that offset;
    // nonzero means something was linked there. For z = 256 the offset comes from
    // meshtest::kDepthTable + 1024.
    std::uint32_t bucketAt(std::uint32_t z) { return world.r32(meshtest::kOrderingTable + world.r16(depthEntry(z))); }

    // Declared first because members initialise in declaration order, and world and memory both
    // take machine.core().
    vlmtest::StubMachine machine;
    MeshWorld world{machine.core()};
    psx::present::EmitMemory memory{machine.core()};
};

const std::vector<Vertex> kSquare{{.x = 10, .y = 10}, {.x = 10, .y = 50}, {.x = 50, .y = 50}, {.x = 50, .y = 10}};

// The square lands in bucket 256; the cases show it is drawn only when near <= 256 < far (near 257
// or far 256 refuses), with v0 0 when drawn and 1 when not, for both kinds 0x10 and 0x11.
TEST(StaticMeshDrawer, DrawsBetweenTheNearAndFarLimits) {
    struct Case {
        std::uint32_t near, far;
        bool drawn;
    };
    for (const Case c : {Case{256, 0x1000, true}, Case{257, 0x1000, false}, Case{1, 256, false}, Case{1, 257, true}}) {
        for (const std::uint16_t kind : {0x10, 0x11}) {
            Static s;
            s.world.writeMesh(kSquare, {{kind, {{{0, 1, 2, 3}}}}});
            s.world.w32(meshtest::kNearRecord + 12, c.near);
            s.world.w32(kFar, c.far);
            const auto result = s.run();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->v0(), c.drawn ? 0u : 1u) << c.near << " " << c.far << " kind " << kind;
            EXPECT_EQ(s.bucketAt(256) != 0, c.drawn) << c.near << " " << c.far << " kind " << kind;
        }
    }
}

// Shifting every x by 400 puts the square at x 410 to 450; its preassigned slot 48 must be cleared
// from the slot-index table and pushed onto the returned list.
TEST(StaticMeshDrawer, APolygonLeavingTheScreenGivesItsSlotBack) {
    Static s;
    std::vector<Vertex> offscreen = kSquare;
    for (Vertex& v : offscreen) {
        v.x = static_cast<std::int16_t>(v.x + 400);
    }
    s.world.writeMesh(offscreen, {{0x10, {{{0, 1, 2, 3}}}}});
    s.world.w16(meshtest::kSlotIndexes, 48);
    const auto result = s.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(s.world.r16(meshtest::kSlotIndexes), 0u);
    EXPECT_EQ(s.world.r16(meshtest::kReturnedList), 48u);
    // The returned-list cursor in the scratchpad advances by one halfword per returned slot.
    EXPECT_EQ(s.world.r32(0x1F80004C), meshtest::kReturnedList + 2);
    EXPECT_EQ(s.world.r32(0x1F800064), result->v1()) << "v1 holds the column bound the test last loaded";
}

// Bucket offset 3072 keeps the packet at level 0; 3076 moves it to level 1. The move halves each
// UV: 0x0808, 0x1010, 0x2020, 0x4040 become 0x0404, 0x0808, 0x1010, 0x2020, stored with corners 2
// and 3 swapped.
TEST(StaticMeshDrawer, TexturedQuadsHalveTheirCoordinatesPastTheFirstLevel) {
    Static s;
    s.world.writeMesh(kSquare, {{0x00, {{{0, 1, 2, 3}, {0x0808, 0x1010, 0x2020, 0x4040}}}}});
    s.world.w16(depthEntry(256), 3072);
    ASSERT_TRUE(s.run());
    // Primitive 0's packet lives in pool 0 at four bytes per slot index.
    const std::uint32_t packet = meshtest::kPool0 + 4 * meshtest::slotIndex(0);
    EXPECT_EQ(s.world.r8(packet + 38), 0u);
    EXPECT_EQ(s.world.r16(packet + 12), 0x0808u);

    s.world.w16(depthEntry(256), 3076);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.world.r8(packet + 38), 1u);
    // This scratchpad byte reads 1 on the run that changed level and 0 on the repeat at the same
    // level.
    EXPECT_EQ(s.world.r8(0x1F8000A0), 1u);
    const std::array<std::uint32_t, 4> halved{0x0404, 0x0808, 0x2020, 0x1010};  // packet corners 2 and 3 trade
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(s.world.r16(packet + 12 * (i + 1)), halved[i]) << i;
    }

    s.world.w16(packet + 12, 0xBEEF);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.world.r16(packet + 12), 0xBEEFu) << "staying at level 1 writes nothing";
    EXPECT_EQ(s.world.r8(0x1F8000A0), 0u);
}

// A free list whose first halfword is 0 is empty, so neither primitive gets a slot. Nothing is
// linked and v0 is 1, yet plan still succeeds.
TEST(StaticMeshDrawer, AnEmptyFreeListSkipsNewPolygonsAndFinishes) {
    Static s;
    s.world.w16(meshtest::kFreeList, 0);
    s.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}, {0x11, {{{0, 1, 2, 0}}}}});
    const auto result = s.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->v0(), 1u);
    EXPECT_EQ(s.bucketAt(256), 0u);
    EXPECT_TRUE(s.plan()) << "a free list opening with 0 plans";
}

// Every vertex at depth 40 with near limit 0 makes the quad near; its slot has four children,
// which must all go onto the returned list in order, 6 through 9.
TEST(StaticMeshDrawer, NearPolygonsAreDroppedWithTheirSplitTree) {
    Static s;
    std::vector<Vertex> near = kSquare;
    for (Vertex& v : near) {
        v.z = 40;
    }
    s.world.w32(meshtest::kNearRecord + 12, 0);
    s.world.writeMesh(near, {{0x10, {{{0, 1, 2, 3}}}}});
    const std::uint32_t node = meshtest::slotIndex(5);
    const std::uint32_t record = meshtest::kPool0 + 4 * node;
    s.world.w16(meshtest::kSlotIndexes, node);
    // Two child slot indices packed low and high in one word; record + 16 holds the second pair.
    s.world.w32(record + 8, meshtest::slotIndex(6) | meshtest::slotIndex(7) << 16);
    s.world.w32(record + 16, meshtest::slotIndex(8) | meshtest::slotIndex(9) << 16);
    // The byte at record + 39 marks the slot as having a split tree; the drop must clear it.
    s.machine.core().mem_w8(record + 39, 1, vlmtest::kMapped);
    const auto result = s.run(11);  // threshold 88: every edge of depth 40 + 40 is near
    ASSERT_TRUE(result);
    EXPECT_EQ(s.bucketAt(40), 0u) << "dropped, not linked";
    EXPECT_EQ(s.world.r8(record + 39), 0u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(s.world.r16(meshtest::kReturnedList + 2 * i), meshtest::slotIndex(6 + i));
    }
    EXPECT_EQ(s.world.r32(0x1F800358), 0x8001A57Cu) << "the drop site of plain quads";
}

TEST(StaticMeshPlan, RefusesWhatTheDrawerCannotFinish) {
    {
        Static s;  // 0xFFFF primitives plan; one more does not
        // Three commands of 0x7FFF, 0x7FFF and the rest: a total of 0xFFFF leaves a last command
        // of 1 primitive, 0x10000 leaves 2. The vertices sit at x 400 and up, off screen.
        for (const std::uint32_t total : {0xFFFFu, 0x10000u}) {
            const std::vector<Vertex> away{{.x = 400}, {.x = 401}, {.x = 402}};
            const std::vector<meshtest::Primitive> full(0x7FFF, meshtest::Primitive{{0, 1, 2, 0}});
            const std::vector<meshtest::Primitive> rest(total - 2 * 0x7FFF, meshtest::Primitive{{0, 1, 2, 0}});
            s.world.writeMesh(away, {{0x11, full}, {0x11, full}, {0x11, rest}});
            EXPECT_EQ(s.plan().has_value(), total == 0xFFFF) << total;
        }
    }
    {
        Static s;  // a slot tree whose nodes never end
        s.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}});
        const std::uint32_t node = meshtest::slotIndex(3);
        const std::uint32_t record = meshtest::kPool0 + 4 * node;
        s.world.w16(meshtest::kSlotIndexes, node);
        // Each child index is the node itself, so walking the tree would never reach an end.
        s.world.w32(record + 8, node | node << 16);
        s.world.w32(record + 16, node | node << 16);
        s.machine.core().mem_w8(record + 39, 1, vlmtest::kMapped);
        EXPECT_FALSE(s.plan());
    }
    {
        Static s;  // a command of no primitives, whose loop would go round 2^32 times
        s.world.writeMesh(kSquare, {{0x10, {}}, {0x10, {{{0, 1, 2, 3}}}}});
        const std::uint32_t freeCursor = s.world.r32(0x1F800050);
        EXPECT_FALSE(s.plan());
        EXPECT_FALSE(s.run()) << "the walk stops at that command";
        EXPECT_EQ(s.world.r32(0x1F800050), freeCursor) << "without taking a slot";
        EXPECT_EQ(s.bucketAt(256), 0u) << "or drawing the commands after it as its primitives";
    }
    {
        Static s;  // a depth table column past the table's RAM
        s.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}});
        s.world.w32(kStaticDepthTable, 0x1F801000);
        EXPECT_FALSE(s.plan());
    }
    {
        Static s;  // a bucket offset past the ordering table lands outside the dry run's copy
        s.world.writeMesh(kSquare, {{0x10, {{{0, 1, 2, 3}}}}});
        // 0x2000 is 8192 bytes, past the 5616-byte ordering table the dry run copies.
        s.world.w16(depthEntry(256), 0x2000);
        testsupport::LogCapture log;
        EXPECT_FALSE(s.plan());
        EXPECT_EQ(log.count("lies outside the host copy; refused"), 1u);
    }
}

// Equality covers all 2 MiB of main RAM, the first 1 KiB of scratchpad, and the GTE registers and
// flag.
struct Snapshot {
    std::vector<std::uint32_t> ram;
    std::vector<std::uint32_t> scratchpad;
    psx::cpu::GteRawState gte;
    bool operator==(const Snapshot& other) const {
        return ram == other.ram && scratchpad == other.scratchpad && gte.registers == other.gte.registers &&
               gte.flag == other.gte.flag;
    }
};

Snapshot snapshot(Core& core) {
    Snapshot s;
    for (std::uint32_t a = 0x80000000; a < 0x80200000; a += 4) {
        s.ram.push_back(core.mem_r32(a));
    }
    for (std::uint32_t a = 0x1F800000; a < 0x1F800400; a += 4) {
        s.scratchpad.push_back(core.mem_r32(a));
    }
    s.gte = core.gte.saveRaw();
    return s;
}

// Meshes of every ported kind near the split threshold, slots with and
// without split trees, short free lists.
struct Generated {
    explicit Generated(std::uint32_t seed) : random(seed) {}

    // Both bounds are inclusive, as uniform_int_distribution is.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::uint32_t write(Static& s) {
        std::vector<Vertex> vertices(12);
        for (Vertex& v : vertices) {
            // Half the vertices fall at depths 20 to 160, near the split threshold, and half at
            // 160 to 700.
            v = {static_cast<std::int16_t>(between(-60, 380)), static_cast<std::int16_t>(between(-60, 300)),
                 static_cast<std::int16_t>(between(0, 1) != 0 ? between(20, 160) : between(160, 700)),
                 static_cast<std::uint16_t>(between(0, 0x7FFF))};
        }
        const std::array<std::uint16_t, 10> kinds{0, 1, 2, 4, 5, 6, 16, 17, 20, 21};
        std::vector<meshtest::Command> commands(static_cast<std::size_t>(between(1, 3)));
        for (meshtest::Command& c : commands) {
            c.op = static_cast<std::uint16_t>(kinds[static_cast<std::size_t>(between(0, 9))] | between(0, 3) << 5 |
                                              between(0, 7) << 8 | (between(0, 3) == 0 ? 0x8000 : 0));
            c.primitives.resize(static_cast<std::size_t>(between(1, 5)));
            for (meshtest::Primitive& p : c.primitives) {
                for (auto& corner : p.corners) {
                    corner = static_cast<std::uint8_t>(between(0, 11));
                }
                for (auto& uv : p.uv) {
                    uv = static_cast<std::uint16_t>(between(0, 0xFFFF));
                }
            }
        }
        const std::uint32_t end = s.world.writeMesh(vertices, commands);
        // k counts primitives across all commands, indexing the slot-index table; preassigned
        // slots start at 20 so they stay clear of the free-list slots from 200.
        std::uint32_t k = 0, nextSlot = 20;
        for (const meshtest::Command& c : commands) {
            for (std::size_t i = 0; i < c.primitives.size(); ++i, ++k) {
                // About one primitive in three gets a slot, and a third of those get a split tree
                // of four children.
                if (between(0, 2) != 0) {
                    continue;
                }
                const std::uint32_t node = meshtest::slotIndex(nextSlot++);
                s.world.w16(meshtest::kSlotIndexes + 2 * k, node);
                s.world.w16(meshtest::kPool0 + 4 * node + 38, between(0, 2));
                if (between(0, 2) == 0) {
                    const bool textured = (c.op & 0x1F) < 16;
                    const std::uint32_t record = meshtest::kPool0 + 4 * node;
                    s.world.w32(record + 8, meshtest::slotIndex(nextSlot) | meshtest::slotIndex(nextSlot + 1) << 16);
                    // Textured kinds keep their second child pair at record + 20, the others at +
                    // 16.
                    s.world.w32(record + (textured ? 20 : 16),
                                meshtest::slotIndex(nextSlot + 2) | meshtest::slotIndex(nextSlot + 3) << 16);
                    s.machine.core().mem_w8(record + 39, 1, vlmtest::kMapped);
                    nextSlot += 4;
                }
            }
        }
        const auto free = static_cast<unsigned>(between(0, 6));
        for (unsigned n = 0; n < free; ++n) {
            s.world.w16(meshtest::kFreeList + 2 * n, meshtest::slotIndex(200 + n));
        }
        // A zero halfword ends the free list, which has 0 to 6 entries.
        s.world.w16(meshtest::kFreeList + 2 * free, 0);
        s.world.w32(meshtest::kNearRecord + 12, static_cast<std::uint32_t>(between(0, 300)));
        for (std::uint32_t z = 0; z < 0x1000; ++z) {
            s.world.w16(depthEntry(z), 4 * static_cast<std::uint32_t>(between(0, 1403)));
        }
        return end;
    }

    std::mt19937 random;
};

TEST(StaticMeshPlan, APlanLeavesGuestMemoryAndTheGteAsTheyWere) {
    Static s;
    Generated(7).write(s);
    const Snapshot before = snapshot(s.machine.core());
    // The plan's result is ignored: only the memory and GTE comparison matters here.
    s.plan(2);
    EXPECT_TRUE(before == snapshot(s.machine.core()));
}

TEST(StaticMeshPlan, APlannedRunLeavesExactlyTheDryRunsMemory) {
    unsigned planned = 0, split = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        Static s;
        Generated generated(seed);
        generated.write(s);
        Core& core = s.machine.core();
        const std::uint32_t a1 = static_cast<std::uint32_t>(generated.between(0, 40));
        const auto inputs = s.plan(a1);
        if (!inputs) {
            continue;
        }
        ++planned;
        psx::present::HostMemory host;
        // The dry run sees a host copy holding exactly the ranges plan asked for, read from guest
        // memory.
        vlm::provideRanges(host, inputs->ranges, vlm::readRanges(s.memory, inputs->ranges));
        const std::uint16_t zero = 0;
        for (const std::uint32_t address : inputs->zeroHalfwords) {
            host.write(address, &zero, 2);
        }
        // Zeroed to match the guest ordering table cleared before the real run.
        host.zero(meshtest::kOrderingTable, kOrderingTableBytes);
        const psx::cpu::GteRawState start = core.gte.saveRaw();
        const psx::present::EmitMemory copy{core, &host, &host};
        const auto dry = vlm::StaticMeshDrawer::run(copy, s.call(a1));
        ASSERT_TRUE(dry) << seed;
        const psx::cpu::GteRawState afterDry = core.gte.saveRaw();
        // Restoring the GTE makes the real run start from the same state the dry run did.
        core.gte.restoreRaw(start);

        for (std::uint32_t b = 0; b < kOrderingTableBytes; b += 4) {
            s.world.w32(meshtest::kOrderingTable + b, 0);
        }
        const auto real = s.run(a1);
        ASSERT_TRUE(real) << seed;
        EXPECT_EQ(real->registers, dry->registers) << seed;
        EXPECT_EQ(core.gte.saveRaw().registers, afterDry.registers) << seed;
        // The free-list end the dry run saw is the copy's own marker.
        const auto marker = [&](std::uint32_t address) {
            for (const std::uint32_t zero : inputs->zeroHalfwords) {
                // Unsigned wrap makes this true only for zero and zero + 1; any address below zero
                // wraps to a large value.
                if (address - zero < 2) {
                    return true;
                }
            }
            return false;
        };
        for (const auto& range : host.ranges()) {
            for (std::uint32_t i = 0; i < range.bytes.size(); ++i) {
                if (!marker(range.start + i)) {
                    ASSERT_EQ(core.mem_r8(range.start + i), range.bytes[i])
                        << "seed " << seed << " at 0x" << std::hex << range.start + i;
                }
            }
        }
        // A cursor at least 8 bytes past the free list's start means four or more free slots were
        // taken.
        split += s.world.r32(0x1F800050) - meshtest::kFreeList >= 8 ? 1 : 0;
    }
    EXPECT_GT(planned, 20u);
    // Each check needs enough seeds that plan and that split, or the byte comparison proves
    // little.
    EXPECT_GT(split, 5u) << "calls that settled child slots";
}

}  // namespace
