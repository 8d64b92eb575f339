#include <gtest/gtest.h>

#include "game/render/MeshSplit.h"
#include "game/render/ScreenCull.h"
#include "game/render/SlotRelease.h"
#include "game/render/StaticMeshDrawer.h"
#include "game/runtime/guest_addresses.h"
#include "vlm/mesh_fixture.h"

namespace {

using meshtest::MeshWorld;
using meshtest::Vertex;

constexpr std::uint32_t kStaticDepthTable = 0x800A12F8;

struct Split {
    Split() {
        world.preparePools(16);
        world.w32(kStaticDepthTable, meshtest::kDepthTable);
        world.w32(0x800A135C, 0x1000);
        world.w32(0x800A11CC, meshtest::kSlotIndexes);
        world.w32(meshtest::kNearRecord + 12, 0);
    }
    // A plain quad whose mesh corners lie at the given depths.
    void quadAt(const std::array<std::int16_t, 4>& z) {
        const std::array<std::array<std::int16_t, 2>, 4> xy{{{-20, -20}, {-20, 20}, {20, 20}, {20, -20}}};
        std::vector<Vertex> vertices;
        for (unsigned i = 0; i < 4; ++i) {
            vertices.push_back({static_cast<std::int16_t>(xy[i][0] + 20 * z[i] / 64 + 40),
                                static_cast<std::int16_t>(xy[i][1] + 20 * z[i] / 64 + 40), z[i],
                                static_cast<std::uint16_t>(0x1111 * (i + 1))});
        }
        world.writeMesh(vertices, {{0x10, {{{0, 1, 2, 3}}}}});
    }
    std::optional<vlm::MeshDrawResult> run(std::uint32_t a1) {
        const psx::present::EmitMemory memory{machine.core()};
        return vlm::StaticMeshDrawer::run(
            memory, {.routine = 0x800100E4, .a0 = meshtest::kMesh, .a1 = a1, .a3 = meshtest::kNearRecord});
    }
    std::uint32_t record(unsigned n) const { return meshtest::kPool0 + 4 * meshtest::slotIndex(n); }

    vlmtest::StubMachine machine;
    MeshWorld world{machine.core()};
};

TEST(MeshSplit, MiddlesRoundAsTheGuestsPackedArithmetic) {
    auto xy = [](std::int16_t x, std::int16_t y) {
        return static_cast<std::uint16_t>(x) | std::uint32_t{static_cast<std::uint16_t>(y)} << 16;
    };
    EXPECT_EQ(vlm::middleOf(xy(-2, 10), xy(4, 20)), xy(1, 15));
    EXPECT_EQ(vlm::middleOf(xy(-2, -10), xy(-4, -20)), xy(-3, -15));
    struct Case {
        std::uint32_t a, b, middle;
    };
    for (const Case c : {Case{0x0404, 0x0808, 0x0606}, Case{0x0101, 0x0301, 0x0101}, Case{0x0100, 0x0301, 0x0100}}) {
        EXPECT_EQ(vlm::uvMiddle(c.a, c.b), c.middle) << std::hex << c.a << " " << c.b;
    }
}

TEST(MeshSplit, NearEdgesEverywhereQuarterThePolygon) {
    Split s;
    s.quadAt({100, 100, 100, 100});
    ASSERT_TRUE(s.run(38));  // threshold 304 > 100 + 100
    const std::uint32_t parent = s.record(0);
    EXPECT_EQ(s.world.r8(parent + 39), 1u) << "quarters";
    EXPECT_EQ(s.world.r32(0x1F800050), meshtest::kFreeList + 10) << "the parent's slot and four children";
    const std::uint32_t children = s.world.r32(parent + 8);
    EXPECT_EQ(children & 0xFFFF, meshtest::slotIndex(1));
    for (unsigned i = 1; i <= 4; ++i) {
        const std::uint32_t child = s.record(i);
        EXPECT_EQ(s.world.r8(child + 7), s.world.r8(parent + 7)) << "a quad, as its parent";
        EXPECT_EQ(s.world.r32(child) >> 24, 8u) << "linked";
    }
    EXPECT_EQ(s.world.r16(s.record(1) + 4), (s.world.r16(s.record(0) + 4)) & 0xFEFE) << "corner 0 keeps its colour";
    EXPECT_EQ(s.world.r32(0x1F8000E4 + 40), (38u * 8) | (38u * 4 + 1500) << 16) << "threshold and limit kept";
}

TEST(MeshSplit, NearTrianglesQuarterIntoTriangles) {
    Split s;
    s.world.writeMesh({{.x = 10, .y = 10, .z = 100}, {.x = 10, .y = 40, .z = 100}, {.x = 40, .y = 40, .z = 100}},
                      {{0x11, {{{0, 1, 2, 0}}}}});
    ASSERT_TRUE(s.run(38));
    const std::uint32_t parent = s.record(0);
    EXPECT_EQ(s.world.r8(parent + 39), 1u) << "quarters";
    EXPECT_EQ(s.world.r32(0x1F800050), meshtest::kFreeList + 10);
    for (unsigned i = 1; i <= 4; ++i) {
        EXPECT_EQ(s.world.r8(s.record(i) + 7), s.world.r8(parent + 7)) << "a triangle, as its parent";
        EXPECT_EQ(s.world.r32(s.record(i)) >> 24, 6u) << "linked as a plain triangle";
    }
}

TEST(MeshSplit, SomeNearEdgesMakeAFanWhoseBandsFollowTheEdges) {
    Split s;
    s.quadAt({60, 60, 150, 150});  // mesh corners 2 and 3 far: edge mask 14
    ASSERT_TRUE(s.run(37));        // threshold 296
    const std::uint32_t parent = s.record(0);
    EXPECT_EQ(s.world.r8(parent + 39), 2u) << "a fan";
    const std::uint32_t band3 = s.record(4);
    EXPECT_EQ(s.world.r8(band3 + 7) & 0x08, 0u) << "band 3 lies on the far edge: a triangle";
    EXPECT_EQ(s.world.r8(s.record(1) + 7) & 0x08, 0x08u);
    const std::uint32_t third = s.world.r32(band3 + 4 + 16);
    const std::uint32_t fourth = s.world.r32(band3 + 4 + 24);

    s.world.w32(s.record(2) + 4 + 8, 0xABCDEF);
    s.quadAt({60, 150, 150, 60});  // now edge 1-2 is the far one: mask 13
    s.world.w16(meshtest::kSlotIndexes, meshtest::slotIndex(0));
    ASSERT_TRUE(s.run(37));
    EXPECT_EQ(s.world.r32(s.record(2) + 4 + 8), 0xABCDEFu) << "the same layout keeps its children's colours";
    EXPECT_EQ(s.world.r8(band3 + 7) & 0x08, 0x08u) << "band 3 became a quad";
    EXPECT_EQ(s.world.r32(band3 + 4 + 16), fourth) << "its last corners swapped";
    EXPECT_EQ(s.world.r32(band3 + 4 + 24), third);
}

// A polygon whose every edge is near is split into quarters, and each
// quarter is drawn only when one of its points lies on the screen side of
// each bound its polygon's centre is beyond: columns [first, end) of the
// drawn ones (widened by the widescreen margin), rows [0, 240). The corners
// lie at depth 256, where the screen is the model space, so a corner can be
// put on a bound or one pixel past it.
struct EdgeRow {
    const char* what;
    int margin;              // widescreen columns each side; 0 for the console's picture
    int left, top;           // the polygon's top-left on screen; it is kEdgeSide wide and high
    std::uint32_t quarters;  // bit i: quarter i drawn
};
constexpr int kEdgeSide = 40;

int firstColumn(int margin) { return -margin; }
int endColumn(int margin) { return 512 + margin; }

using Corners = std::vector<std::array<int, 2>>;

// The quarters of a polygon at these screen corners that were linked: a
// quad's corners run top-left, bottom-left, bottom-right, top-right; a
// triangle's top-left, bottom-left, bottom-right.
std::uint32_t drawnQuarters(const char* what, int margin, const Corners& corners) {
    Split s;
    // The drawer's own screen test passes everything: only the split's culls remain.
    s.world.w32(vlm::guest::kColumnLow, 0xF0000000);
    s.world.w32(vlm::guest::kColumnHigh, 0x10000000);
    s.world.w32(vlm::guest::kRowLow, 0xF0000000);
    s.world.w32(vlm::guest::kRowHigh, 0x10000000);
    psx::present::GuestProjectionPlan& plan = s.machine.game->guestPresentation.plan;
    plan.native = {320, 240};
    plan.wideNative = {margin == 0 ? 320 : 426, 240};
    plan.drawMargin = margin;
    std::vector<Vertex> vertices;
    for (const auto& [x, y] : corners) {
        vertices.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::int16_t>(meshtest::kProjection)});
    }
    const bool quad = corners.size() == 4;
    s.world.writeMesh(vertices, {{static_cast<std::uint16_t>(quad ? 0x10 : 0x11),
                                  {{{0, 1, 2, static_cast<std::uint8_t>(quad ? 3 : 0)}}}}});
    EXPECT_TRUE(s.run(70)) << what;  // threshold 560 > 256 + 256: every edge near
    EXPECT_EQ(s.world.r8(s.record(0) + 39), 1u) << what << ": quartered";
    const std::uint32_t linked = quad ? 8 : 6;
    std::uint32_t drawn = 0;
    for (unsigned i = 0; i < 4; ++i) {
        drawn |= (s.world.r32(s.record(1 + i)) >> 24 == linked ? 1u : 0u) << i;
    }
    return drawn;
}

std::uint32_t drawnQuarters(const EdgeRow& row, bool quad) {
    const int x0 = row.left, y0 = row.top, x1 = row.left + kEdgeSide, y1 = row.top + kEdgeSide;
    Corners corners{{x0, y0}, {x0, y1}, {x1, y1}};
    if (quad) {
        corners.push_back({x1, y0});
    }
    return drawnQuarters(row.what, row.margin, corners);
}

// Quarters 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
TEST(MeshSplit, QuadQuartersBeyondAScreenEdgeAreCulledWithAndWithoutWidescreenColumns) {
    constexpr std::uint32_t kAll = 0xF;
    std::vector<EdgeRow> rows;
    for (const int m : {0, 64}) {
        const int first = firstColumn(m);
        const int end = endColumn(m);
        rows.insert(rows.end(), {
                                    {"on screen", m, 200, 100, kAll},
                                    {"left edge, right corners on it", m, first - kEdgeSide, 100, 0b1100},
                                    {"left edge, one column past it", m, first - kEdgeSide - 1, 100, 0},
                                    {"right edge, left corners on its last column", m, end - 1, 100, 0b0011},
                                    {"right edge, one column past it", m, end, 100, 0},
                                    {"top edge, bottom corners on row 0", m, 200, -kEdgeSide, 0b1010},
                                    {"top edge, one row past it", m, 200, -kEdgeSide - 1, 0},
                                    {"bottom edge, top corners on row 239", m, 200, 239, 0b0101},
                                    {"bottom edge, one row past it", m, 200, 240, 0},
                                    {"top-left corner, one corner inside", m, first - kEdgeSide, -kEdgeSide, 0b1000},
                                    {"top-left corner, one column past it", m, first - kEdgeSide - 1, -kEdgeSide, 0},
                                    {"bottom-right corner, one corner inside", m, end - 1, 239, 0b0001},
                                    {"bottom-right corner, one row past it", m, end - 1, 240, 0},
                                });
    }
    // What the margin adds: whole polygons left and right of the console's columns.
    rows.insert(rows.end(), {
                                {"left of column 0, narrow", 0, -kEdgeSide - 1, 100, 0},
                                {"left of column 0, wide", 64, -kEdgeSide - 1, 100, kAll},
                                {"right of column 511, narrow", 0, 512, 100, 0},
                                {"right of column 511, wide", 64, 512, 100, kAll},
                            });
    for (const EdgeRow& row : rows) {
        EXPECT_EQ(drawnQuarters(row, true), row.quarters) << row.what << " (margin " << row.margin << ")";
    }
    // Sheared so that only corner 0 lies on the last column or row: a middle
    // between two odd coordinates rounds down, onto the screen.
    for (const int m : {0, 64}) {
        EXPECT_EQ(drawnQuarters("corner 0 alone on the last column", m,
                                {{511 + m, 100}, {531 + m, 140}, {571 + m, 140}, {551 + m, 100}}),
                  0b0001u)
            << m;
        EXPECT_EQ(drawnQuarters("corner 0 alone on the last row", m, {{200, 239}, {200, 279}, {240, 299}, {240, 259}}),
                  0b0001u)
            << m;
    }
    // A centre on screen passes every piece, even a quarter that lies wholly
    // past an edge: the top-right one past the last column, the bottom-left
    // one past the last row.
    for (const int m : {0, 64}) {
        EXPECT_EQ(drawnQuarters("top-right quarter past the last column", m,
                                {{460 + m, 100}, {440 + m, 140}, {480 + m, 140}, {580 + m, 100}}),
                  0xFu)
            << m;
    }
    EXPECT_EQ(
        drawnQuarters("bottom-left quarter past the last row", 0, {{200, 200}, {190, 290}, {230, 220}, {240, 180}}),
        0xFu);
}

// Quarters 0 at the top-left corner, 1 at the bottom-left, 2 at the
// bottom-right, 3 the middle one (the three edge midpoints).
TEST(MeshSplit, TriangleQuartersBeyondAScreenEdgeAreCulledWithAndWithoutWidescreenColumns) {
    std::vector<EdgeRow> rows;
    for (const int m : {0, 64}) {
        const int first = firstColumn(m);
        const int end = endColumn(m);
        rows.insert(rows.end(), {
                                    {"on screen", m, 200, 100, 0xF},
                                    {"left edge, right corner on it", m, first - kEdgeSide, 100, 0b0100},
                                    {"left edge, one column past it", m, first - kEdgeSide - 1, 100, 0},
                                    {"right edge, left side on its last column", m, end - 1, 100, 0b1011},
                                    {"right edge, one column past it", m, end, 100, 0},
                                    {"top edge, bottom side on row 0", m, 200, -kEdgeSide, 0b1110},
                                    {"top edge, one row past it", m, 200, -kEdgeSide - 1, 0},
                                    {"bottom edge, top corner on row 239", m, 200, 239, 0b0001},
                                    {"bottom edge, one row past it", m, 200, 240, 0},
                                });
    }
    rows.insert(rows.end(), {
                                {"left of column 0, narrow", 0, -kEdgeSide - 1, 100, 0},
                                {"left of column 0, wide", 64, -kEdgeSide - 1, 100, 0xF},
                            });
    for (const EdgeRow& row : rows) {
        EXPECT_EQ(drawnQuarters(row, false), row.quarters) << row.what << " (margin " << row.margin << ")";
    }
    // The rows are judged from the middle of edge 2-0, here above the screen,
    // not from the centre, here on row 0: the top-left quarter is culled.
    EXPECT_EQ(drawnQuarters("a tall triangle over the top edge", 0, {{200, -60}, {200, 20}, {240, 20}}), 0b1110u);
}

TEST(MeshSplit, ASplitWithoutFourFreeSlotsLeavesThePolygonUndrawn) {
    Split s;
    s.world.w16(meshtest::kFreeList + 6, 0);  // the parent takes one; three are left
    s.quadAt({100, 100, 100, 100});
    const auto result = s.run(38);
    ASSERT_TRUE(result) << "no stop: the walk goes on";
    EXPECT_EQ(s.world.r32(0x1F800050), meshtest::kFreeList + 2);
    EXPECT_EQ(s.world.r8(s.record(0) + 39), 0u);
    EXPECT_EQ(result->v0(), 0u);
}

}  // namespace

namespace {

TEST(SlotRelease, NestedTreesComeBackDepthFirstFromEitherPool) {
    vlmtest::StubMachine m;
    MeshWorld world(m.core());
    world.preparePools(0);
    auto record = [](std::uint32_t pool, unsigned n) { return pool + 4 * meshtest::slotIndex(n); };
    auto children = [&](std::uint32_t holder, unsigned first) {
        world.w32(holder + 8, meshtest::slotIndex(first) | meshtest::slotIndex(first + 1) << 16);
        world.w32(holder + 16, meshtest::slotIndex(first + 2) | meshtest::slotIndex(first + 3) << 16);
    };
    // The root keeps its children's words in its pool-1 record (marker bit 7); its
    // first child has four children of its own.
    children(record(meshtest::kPool1, 0), 1);
    m.core().mem_w8(record(meshtest::kPool0, 0) + 39, 0xFE, vlmtest::kMapped);
    m.core().mem_w8(record(meshtest::kPool1, 0) + 39, 0x02, vlmtest::kMapped);
    children(record(meshtest::kPool0, 1), 5);
    m.core().mem_w8(record(meshtest::kPool0, 1) + 39, 1, vlmtest::kMapped);

    const psx::present::EmitMemory memory{m.core()};
    vlm::MeshCpu cpu(memory);
    cpu.r(vlm::MeshCpu::kRecord) = record(meshtest::kPool0, 0);
    cpu.r(20) = meshtest::kPool0;
    cpu.r(11) = 0x1111;
    cpu.r(vlm::MeshCpu::kReturn) = 0x80012345;
    vlm::releaseSubtree(cpu, vlm::PacketKind::plain);

    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(world.r16(meshtest::kReturnedList + 2 * i), meshtest::slotIndex(1 + i)) << i;
    }
    EXPECT_EQ(world.r32(0x1F80004C), meshtest::kReturnedList + 16);
    for (const std::uint32_t pool : {meshtest::kPool0, meshtest::kPool1}) {
        EXPECT_EQ(world.r8(record(pool, 0) + 39), 0u);
        EXPECT_EQ(world.r8(record(pool, 1) + 39), 0u);
    }
    EXPECT_EQ(world.r32(0x1F800358), 0x80012345u) << "the caller's return register";
    EXPECT_EQ(world.r32(0x1F80035C), 0x1111u) << "slot 11";
    EXPECT_EQ(world.r32(0x1F800344), vlm::kPlainSites.outer) << "the outer frame's return site";
    EXPECT_EQ(cpu.r(vlm::MeshCpu::kReturn), 0x80012345u);
}

}  // namespace
