/*
 * Calls the game's static mesh submitter and rigid mesh drawer through callGuestToReturn on a stub
 * machine, then tells from the traced guest lines whether the game's routine ran or a native
 * drawer answered in its place. callMesh gives s0..s6 and the scratchpad's first seven words
 * distinct values, so a test can see whether the saved registers were spilled there and then
 * restored. A last test checks the buckets that OrderingTables::name registers for both buffers.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/execution/guest_calls.h"
#include "game/render/MeshDrawers.h"
#include "game/render/OrderingTables.h"
#include "psx/hle/gpr.h"
#include "vlm/mesh_fixture.h"

namespace {

using namespace psx::hle::gpr;
using meshtest::MeshWorld;

constexpr std::uint32_t kReturnAddress = 0x8007AABC;
// The MIPS register number of v1.
constexpr unsigned kV1 = 3;

// The routine's v0 answer and the guest lines traced while it ran.
struct Call {
    std::uint32_t v0 = 0;
    std::vector<std::string> lines;
};

// Calls the routine as the game does, with s0..s6 and v1 set and the
// scratchpad's first words marked.
Call callMesh(vlmtest::StubMachine& m, std::uint32_t routine) {
    Core& core = m.core();
    // Registers get 0x5000 + i and scratch words 0xA000 + i, so a spill shows as word i turning
    // into 0x5000 + i.
    for (unsigned i = 0; i < 7; ++i) {
        core.gpr(kS0 + i) = 0x5000 + i;
        core.mem_w32(0x1F800000 + 4 * i, 0xA000 + i, vlmtest::kMapped);
    }
    core.gpr(kV1) = 0x77;
    // Tracing is on so that captureLines records a line per guest call, which callsOf later
    // counts.
    m.script().trace(true);
    // The rigid drawer takes the ordering table in a2, the static one a depth-table column.
    const std::uint32_t a2 = routine == vlm::kRigidMeshDrawer ? meshtest::kOrderingTable : 0;
    const std::array<std::uint32_t, 4> arguments{meshtest::kMesh, 0, a2, meshtest::kNearRecord};
    Call call;
    call.lines = testsupport::captureLines("guest", [&] {
        call.v0 =
            vlm::callGuestToReturn(core, {.site = {routine, kReturnAddress}, .arguments = arguments, .owner = "test"});
    });
    return call;
}

TEST(MeshSubmitters, ARefusedCallRunsTheGamesRoutineUntouched) {
    vlmtest::StubMachine m;
    MeshWorld world(m.core());
    world.preparePools(4);
    world.writeMesh({{}, {}, {}, {}}, {{0x03, {{{0, 1, 2, 3}}}}});  // a kind no drawer ports
    for (const std::uint32_t routine : {vlm::kStaticMeshSubmitter, vlm::kRigidMeshDrawer}) {
        const Call call = callMesh(m, routine);
        // Exactly one traced call of the routine means the refused call fell through to the game's
        // code.
        EXPECT_EQ(vlmtest::callsOf(call.lines, routine).size(), 1u);
        for (unsigned i = 0; i < 7; ++i) {
            EXPECT_EQ(world.r32(0x1F800000 + 4 * i), 0xA000 + i) << "no spill before the game's own routine";
        }
    }
}

TEST(MeshSubmitters, APlannedCallSpillsSavedRegistersAndAnswersNatively) {
    for (const std::uint32_t routine : {vlm::kStaticMeshSubmitter, vlm::kRigidMeshDrawer}) {
        vlmtest::StubMachine m;
        MeshWorld world(m.core());
        world.preparePools(4);
        const bool rigid = routine == vlm::kRigidMeshDrawer;
        // Each drawer reads its depth table and the 0x1000 word from its own addresses: the rigid
        // one at 0x800A1108 and 0x800A1184, the static one at 0x800A12F8 and 0x800A135C. Both
        // share the slot-index word at 0x800A11CC.
        world.w32(rigid ? 0x800A1108 : 0x800A12F8, meshtest::kDepthTable);
        world.w32(rigid ? 0x800A1184 : 0x800A135C, 0x1000);
        world.w32(0x800A11CC, meshtest::kSlotIndexes);
        world.writeMesh({{.x = 10, .y = 10}, {.x = 10, .y = 50}, {.x = 50, .y = 50}, {.x = 50, .y = 10}},
                        {{0x10, {{{0, 1, 2, 3}}}}});
        const Call call = callMesh(m, routine);
        // No traced call of the routine means the native path answered instead.
        EXPECT_TRUE(vlmtest::callsOf(call.lines, routine).empty()) << std::hex << routine;
        EXPECT_EQ(call.v0, 0u) << "a polygon was drawn";
        Core& core = m.core();
        for (unsigned i = 0; i < 7; ++i) {
            // The scratch words now hold s0..s6 and the registers still hold them: spilled, then
            // restored.
            EXPECT_EQ(world.r32(0x1F800000 + 4 * i), 0x5000 + i);
            EXPECT_EQ(core.gpr(kS0 + i), 0x5000 + i);
        }
        // The rigid drawer's v1 is the last screen bound it held; the static one's
        // the subdivider's nesting test at the first frame (0xE4 - 648).
        EXPECT_EQ(core.gpr(kV1), rigid ? 320u << 16 : static_cast<std::uint32_t>(0xE4 - 648));
        EXPECT_EQ(world.r16(meshtest::kSlotIndexes), meshtest::slotIndex(0));
    }
}

TEST(OrderingTables, BothBuffersTablesAreNamedOnceEach) {
    vlmtest::StubMachine m;  // its override registration names them
    vlm::OrderingTables::name(m.core());
    const auto& tables = m.core().otTables;
    for (const std::uint32_t base : {0x801BBFDCu, 0x801DD4D0u}) {
        const auto first = tables.slotOf(base);
        // Each table spans 1404 four-byte buckets: base + 4 * 1403 is the last one named, and base
        // + 4 * 1404 already falls outside.
        const auto last = tables.slotOf(base + 4 * 1403);
        ASSERT_TRUE(first && last) << std::hex << base;
        EXPECT_EQ(first->table, 1u);
        EXPECT_EQ(last->bucket, 1403u);
        EXPECT_FALSE(tables.slotOf(base + 4 * 1404)) << "1,404 buckets";
    }
}

}  // namespace
