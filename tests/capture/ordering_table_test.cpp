/*
 * Lays out display lists node by node in guest RAM and walks them with dma2LinkedList, then checks
 * what the GPU tap records. The checks cover the entries and their ordering-table slots, the slot
 * starts, table exits and chain runs, and the fault latched for a list that loops back. OtTables
 * is also tested on its own for table lookup and per-walk assignments. Further tests show host
 * packets placed around a node and projection places reaching the vertex words.
 */
#include "psx/gpu/ordering/ordering_table.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/OtTables.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "support/null_runtime.h"
#include "tap_support.h"

namespace {

using psx::gpu::OtWalk;
using psx::present::OtSlot;

constexpr std::uint32_t kTable = 0x80100000;
constexpr std::uint32_t kEnd = 0x00FFFFFF;

// Guest RAM of a machine whose display lists the tests lay out node by node.
class OrderingTableWalk : public ::testing::Test {
protected:
    // A node at `address` linking to `next`, followed by its packet words.
    void node(std::uint32_t address, std::uint32_t next, std::initializer_list<std::uint32_t> words = {}) {
        // The header word holds the packet's word count in its top byte and the next node's
        // address in its low 24 bits; each packet word follows at the next 4-byte address.
        write(address, static_cast<std::uint32_t>(words.size()) << 24 | (next & 0xFFFFFF));
        for (std::uint32_t word : words) {
            write(address += 4, word);
        }
    }
    void write(std::uint32_t address, std::uint32_t value) {
        game->core.mem_w32(address, value, psx::cpu::ExecutableWriteSource::mapped_store);
    }
    const psx::present::FrameRecord& record() { return game->core.gpu->tap().record(); }

    std::unique_ptr<Game> game = testsupport::makeGame();
};

TEST_F(OrderingTableWalk, MarksSlotStartsTableExitsAndTheChainRun) {
    // Table 1 starts at kTable with four 4-byte buckets walked descending, so the walk enters at
    // kTable + 12, which is bucket 3.
    game->core.otTables.name(1, kTable, 4, 4, OtWalk::descending);
    // Buckets 3 to 0 in walking order; bucket 2 holds a triangle, bucket 1 a
    // sprite the title assigned to bucket 3 of table 2.
    node(kTable + 12, kTable + 8);
    node(kTable + 8, 0x80100100);
    node(0x80100100, kTable + 4, {0x20FFFFFF, 0x0, 0x10, 0x00100000});
    node(kTable + 4, 0x80100200);
    node(0x80100200, kTable, {0x68FFFFFF, 0x00050005});
    node(kTable, kEnd);
    // This assignment files the sprite's packet under table 2, bucket 3, although its node hangs
    // off bucket 1 of table 1.
    game->core.otTables.assign(0x80100200, {2, 3});

    psx::gpu::dma2LinkedList(game->core, kTable + 12);

    const auto& r = record();
    ASSERT_EQ(r.entries.size(), 2u);
    const auto slotOf = [&](std::size_t i) { return std::get<psx::present::DrawPrimitive>(r.entries[i]).slot; };
    EXPECT_EQ(slotOf(0), (OtSlot{1, 2}));
    EXPECT_EQ(slotOf(1), (OtSlot{2, 3}));
    std::vector<std::string> marks;
    for (const auto& start : r.slotStarts) {
        marks.push_back(fmt::format("slot {}:{} at {}{}", start.slot.table, start.slot.bucket, start.entry,
                                    start.defaultWalk ? "" : " ascending"));
    }
    for (const auto& exit : r.tableExits) {
        marks.push_back(fmt::format("exit {} at {}", exit.table, exit.entry));
    }
    // Slot starts give the entry index at which each bucket opens. Buckets 3 and 2 open before the
    // triangle (entry 0), bucket 1 and the assigned 2:3 before the sprite (entry 1), and bucket 0
    // at the end (entry 2). Leaving table 1 for the sprite records exit 1 at 1, and afterwards
    // table 2 and then table 1 are exited at 2.
    EXPECT_EQ(marks, (std::vector<std::string>{"slot 1:3 at 0", "slot 1:2 at 0", "slot 1:1 at 1", "slot 2:3 at 1",
                                               "slot 1:0 at 2", "exit 1 at 1", "exit 2 at 2", "exit 1 at 2"}));
    // A single chain run spans the whole walk from its starting link, covering entries 0 up to 2.
    ASSERT_EQ(r.chainRuns.size(), 1u);
    EXPECT_EQ(r.chainRuns[0].link, kTable + 12);
    EXPECT_EQ(r.chainRuns[0].first, 0u);
    EXPECT_EQ(r.chainRuns[0].end, 2u);
    // The command address is one word past the packet address, which points at the node header.
    EXPECT_EQ(std::get<psx::present::DrawPrimitive>(r.entries[1]).commandAddress, 0x80100204u);
    EXPECT_EQ(std::get<psx::present::DrawPrimitive>(r.entries[1]).packetAddress, 0x80100200u);
    EXPECT_FALSE(game->device.faultLatched());
}

// Even a lone end node opens and closes a chain run, with no entries inside it.
TEST_F(OrderingTableWalk, AnEmptyListStillEntersAndLeavesItsChain) {
    node(kTable, kEnd);
    psx::gpu::dma2LinkedList(game->core, kTable);
    EXPECT_TRUE(record().entries.empty());
    ASSERT_EQ(record().chainRuns.size(), 1u);
    EXPECT_EQ(record().chainRuns[0].end, 0u);
}

// Nodes n0 to n4 link in a line and n4 links back to n2, so the walk would reach n2 a second time.
// The walk is refused, and the device latches a draw-list cycle naming the node that linked back
// and the number of nodes walked.
TEST_F(OrderingTableWalk, AListThatLinksBackIsRefusedAndLatchesTheRenderer) {
    const std::uint32_t n[] = {0x80100000, 0x80100010, 0x80100020, 0x80100030, 0x80100040};
    for (int i = 0; i < 4; ++i) {
        node(n[i], n[i + 1]);
    }
    node(n[4], n[2]);
    psx::gpu::dma2LinkedList(game->core, n[0]);
    EXPECT_TRUE(game->device.faultLatched());
    EXPECT_EQ(game->device.faultCause(), psx::render::FaultCause::drawListCycle);
    EXPECT_EQ(game->device.faultText(),
              "draw-list cycle at 0x80100020, refused by gpu/ordering_table:OrderingTableCursor::advance: node "
              "0x80100040 links back to it after 6 nodes; guest writer block 0x00000000 (its function is not on the "
              "shadow call stack) wrote 0x80100040");
}

// Table 5 names table 1's base with the top address bit clear and replaces it. So 0x80100008 is
// bucket 2 of table 5 at 4 bytes per bucket, and 0x80100010 lies past its four buckets.
TEST(OtTables, FindTableEntriesAndTheLatestAssignment) {
    psx::gpu::OtTables tables;
    tables.name(1, 0x80100000, 8, 8, OtWalk::ascending);
    tables.name(5, 0x00100000, 4, 4, OtWalk::descending);  // the same base replaces it
    EXPECT_EQ(tables.slotOf(0x80100008), (OtSlot{5, 2}));
    EXPECT_FALSE(tables.slotOf(0x80100010)) << "past the table";
    tables.name(6, 0x80180000, 2, 4, OtWalk::descending);
    EXPECT_EQ(tables.slotOf(0x80180004), (OtSlot{6, 1}));
    EXPECT_EQ(tables.slotOf(0x80100004), (OtSlot{5, 1})) << "a second table keeps the first";
    EXPECT_FALSE(tables.slotOf(0x80140000)) << "between the tables";
    EXPECT_TRUE(tables.descending(5));
    EXPECT_TRUE(tables.descending(9)) << "an unnamed table";
    // Assigning the same packet twice keeps the later slot. Assignments are visible only between
    // beginWalk and endWalk, are found by the address with its top bit clear too, and are gone
    // after endWalk.
    tables.assign(0x80200000, {5, 1});
    tables.assign(0x80200000, {5, 3});
    tables.beginWalk();
    EXPECT_EQ(tables.assigned(0x00200000), (OtSlot{5, 3}));
    tables.endWalk();
    EXPECT_FALSE(tables.assigned(0x80200000));
    tables.clear();
    EXPECT_FALSE(tables.slotOf(0x80100004)) << "no table is named after a clear";
}

// The node's own sprite is replaced and then moved 10 in x, so it shows as 14,4 at its real
// command address. Inserted packets carry command address 0 and the node's packet address. The two
// inserted before keep their insertion order, and the one inserted after follows the node.
TEST_F(OrderingTableWalk, HostPacketsStandAroundAndInPlaceOfNodes) {
    node(kTable, 0x80100100);
    node(0x80100100, kEnd, {0x68FFFFFF, 0x00050005});
    psx::gpu::HostPackets& host = game->core.hostPackets;
    const std::vector<std::uint32_t> before1 = {0x68FFFFFF, 0x00010001};
    const std::vector<std::uint32_t> before2 = {0x68FFFFFF, 0x00020002};
    const std::vector<std::uint32_t> after = {0x68FFFFFF, 0x00030003};
    const std::vector<std::uint32_t> replacement = {0x68FFFFFF, 0x00040004};
    host.insertAfter(game->core, kTable, 0x80100100, {after, {}}, 0);
    host.insertBefore(game->core, kTable, 0x80100100, before1);
    host.insertBefore(game->core, kTable, 0x80100100, before2);
    host.replace(game->core, kTable, 0x80100100, replacement);
    host.moveX(game->core, kTable, 0x80100100, 10);

    psx::gpu::dma2LinkedList(game->core, kTable);

    std::vector<std::string> sprites;
    for (const auto& entry : record().entries) {
        const auto& sprite = std::get<psx::present::DrawPrimitive>(entry);
        sprites.push_back(fmt::format("{},{} at {:08X} in {:08X}", sprite.vertices[0].x, sprite.vertices[0].y,
                                      sprite.commandAddress, sprite.packetAddress));
    }
    EXPECT_EQ(sprites, (std::vector<std::string>{"1,1 at 00000000 in 80100100", "2,2 at 00000000 in 80100100",
                                                 "14,4 at 80100104 in 80100100", "3,3 at 00000000 in 80100100"}));
}

TEST_F(OrderingTableWalk, ProjectionPlacesOfNodeWordsReachTheVertices) {
    node(0x80100100, kEnd, {0x20FFFFFF, 0x000A000A, 0x000A0014, 0x0014000A});
    psx::cpu::VertexPlaces& places = game->core.vertexPlaces;
    // Places are noted per word address together with the word's value. The command word sits at
    // 0x80100104, so 0x80100108 and 0x8010010C are the first two vertex words.
    places.track(true);
    places.note(0x80100108, 0x000A000A, {10.25f, 9.5f, 7.0f, 8.0f, 9, 0x80040000, {}});
    places.note(0x8010010C, 0x000A0014, {20.0f, 10.0f, 7.0f, 8.0f, 9, 0x80040000, {}});

    psx::gpu::dma2LinkedList(game->core, 0x80100100);

    ASSERT_EQ(record().entries.size(), 1u);
    const auto& triangle = std::get<psx::present::DrawPrimitive>(record().entries[0]);
    // Vertex 0 is at 10,10 and its place is 10.25, 9.5, which gives subX 0.25 and subY -0.5.
    EXPECT_EQ(triangle.vertices[0].subX, 0.25f);
    EXPECT_EQ(triangle.vertices[0].subY, -0.5f);
    EXPECT_EQ(triangle.vertices[0].tag, 9u);
    EXPECT_EQ(triangle.vertices[2].depth, 0.0f) << "an unplaced word";
    EXPECT_EQ(triangle.placingSite, 0u) << "one vertex has no place, so no site is shared";
    // Once the third word has a place, all three share placing site 0x80040000. The second walk
    // appends to the same record, so its triangle is entry 1.
    places.note(0x80100110, 0x0014000A, {10.0f, 20.0f, 7.0f, 8.0f, 9, 0x80040000, {}});
    psx::gpu::dma2LinkedList(game->core, 0x80100100);
    EXPECT_EQ(std::get<psx::present::DrawPrimitive>(record().entries[1]).placingSite, 0x80040000u);
}

}  // namespace
