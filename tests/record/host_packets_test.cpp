/*
 * Checks HostPackets, which holds packets inserted before or after ordering-table nodes, along
 * with node replacements and x moves, keyed by table head and by node as RAM offsets. Changes are
 * made outside walks; select or beginWalk picks one head's changes, draw sends matching packets to
 * a GpuDevice, and endWalk checks that the walk entered each packet's node. The cases also cover
 * scopes that roll back, discard with compaction, save and load round trips, rejected loads that
 * change nothing, and the contract breaks that abort.
 */
#include <gtest/gtest.h>

#include <vector>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "support/null_runtime.h"

namespace {

using psx::gpu::GtePlace;
using psx::gpu::HostPackets;
using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// The two heads tell tables apart; kNode, kNode + 4 and kNode + 8 serve as nodes.
constexpr std::uint32_t kHead = 0x800F0000;
constexpr std::uint32_t kOtherHead = 0x800E0000;
constexpr std::uint32_t kNode = 0x80012340;

// The first word of each packet at (node, after) in drawing order.
std::vector<std::uint32_t> firstWordsAt(const HostPackets& packets, std::uint32_t node, bool after) {
    std::vector<std::uint32_t> words;
    // Starts at the first selected position for (node, after) and stops at the first packet that
    // is missing or belongs to another node or side, so the packets of one key are assumed to be
    // contiguous.
    for (std::size_t position = packets.first(node, after);; ++position) {
        const HostPackets::Packet* packet = packets.selectedPacket(position);
        // ramOffset(node) is compared because stored nodes are RAM offsets while callers may pass
        // segment addresses.
        if (packet == nullptr || packet->node != psx::gpu::ramOffset(node) || packet->after != after) {
            return words;
        }
        words.push_back(packets.words(*packet)[0]);
    }
}

struct HostPacketsTest : ::testing::Test {
    std::unique_ptr<Core> core = testsupport::makeCore();
    HostPackets packets;

    // Inserts a two-word packet whose first word is the tag; the after side takes a pair of words
    // and an empty places list.
    void insert(std::uint32_t head, std::uint32_t node, std::uint32_t word, bool after) {
        const std::uint32_t words[] = {word, 0};
        if (after) {
            packets.insertAfter(*core, head, node, {words, {}}, 0);
        } else {
            packets.insertBefore(*core, head, node, words);
        }
    }
};

TEST_F(HostPacketsTest, PacketsOfANodeStandBeforeFirstThenInInsertionOrder) {
    insert(kHead, kNode, 1, true);
    insert(kHead, kNode, 2, false);
    insert(kHead, kNode + 8, 3, false);
    insert(kHead, kNode, 4, false);
    insert(kHead, kNode, 5, true);
    insert(kOtherHead, kNode, 6, false);
    packets.select(kHead);
    // For one node and side the packets keep their insertion order (2 before 4, and 1 before 5),
    // and the packet for kOtherHead is not in view once kHead is selected.
    EXPECT_EQ(firstWordsAt(packets, kNode, false), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(firstWordsAt(packets, kNode, true), (std::vector<std::uint32_t>{1, 5}));
    EXPECT_EQ(firstWordsAt(packets, kNode + 8, false), std::vector<std::uint32_t>{3});
    // Addresses are RAM offsets, whichever segment names them.
    EXPECT_EQ(firstWordsAt(packets, kNode & 0x1FFFFFFF, false), (std::vector<std::uint32_t>{2, 4}));
}

TEST_F(HostPacketsTest, ReplacementsAndMovesOfANodeAreFoundWithTheNode) {
    const std::uint32_t first[] = {0xA, 0xB};
    const std::uint32_t second[] = {0xC, 0xD};
    // Only the first replacement of a node is kept: the test expects {0xA, 0xB} after a later
    // replace with {0xC, 0xD}.
    packets.replace(*core, kHead, kNode, first);
    packets.replace(*core, kHead, kNode, second);
    packets.moveX(*core, kHead, kNode, 5);
    // Moves of one node add up: 5 + (-2) = 3.
    packets.moveX(*core, kHead, kNode, -2);
    packets.moveX(*core, kHead, kNode + 4, 100);
    // A head with other upper address bits still selects kHead's changes.
    packets.select(kHead | 0xA0000000);
    const auto words = packets.replaced(kNode);
    EXPECT_EQ(std::vector(words.begin(), words.end()), (std::vector<std::uint32_t>{0xA, 0xB}));
    EXPECT_EQ(packets.movedX(kNode), 3);
    EXPECT_TRUE(packets.replaced(kNode + 4).empty());
    // A node with no move reads as 0.
    EXPECT_EQ(packets.movedX(kNode + 8), 0);
}

TEST_F(HostPacketsTest, ClosingAScopeLeavesTheOuterChangesAsTheyWere) {
    insert(kHead, kNode, 1, false);
    packets.moveX(*core, kHead, kNode, 7);
    // open returns a Scope; inside it the outer insert and move are hidden until close restores
    // them.
    const HostPackets::Scope scope = packets.open();
    packets.select(kHead);
    EXPECT_TRUE(firstWordsAt(packets, kNode, false).empty()) << "outer changes are hidden inside the scope";
    insert(kHead, kNode, 2, false);
    const std::uint32_t replacement[] = {9, 9, 9};
    packets.replace(*core, kHead, kNode, replacement);
    packets.moveX(*core, kHead, kNode, 1);
    packets.discard(kOtherHead);
    packets.close(scope);

    // After close, only the outer packet of 2 words and its move of 7 remain; the inner insert,
    // replacement, move and discard are all undone.
    EXPECT_EQ(packets.packetCount(), 1u);
    EXPECT_EQ(packets.replacementCount(), 0u);
    EXPECT_EQ(packets.wordCount(), 2u);
    packets.select(kHead);
    EXPECT_EQ(firstWordsAt(packets, kNode, false), std::vector<std::uint32_t>{1});
    // The surviving packet's words still start at pool index 0.
    EXPECT_EQ(packets.selectedPacket(0)->first, 0u);
    EXPECT_EQ(packets.movedX(kNode), 7);
}

TEST_F(HostPacketsTest, DiscardCompactsThePoolAroundWhatIsLeft) {
    insert(kHead, kNode, 1, false);
    insert(kOtherHead, kNode, 2, false);
    insert(kHead, kNode, 3, true);
    // Discarding kHead removes packets 1 and 3, and the compaction then moves packet 2's words to
    // the start of the pool.
    packets.discard(kHead);
    EXPECT_EQ(packets.wordCount(), 2u);
    packets.select(kOtherHead);
    EXPECT_EQ(packets.selectedPacket(0)->first, 0u);
    EXPECT_EQ(firstWordsAt(packets, kNode, false), std::vector<std::uint32_t>{2});
}

std::uint16_t pixelAt(psx::gpu::GpuDevice& device, int x, int y) {
    // VRAM is addressed as rows of 1024 halfwords, so pixel (x, y) is at y * 1024 + x.
    return device.vram()[static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)];
}

TEST_F(HostPacketsTest, AWalkDrawsEachPacketOnceAndDropsItAtTheNextWalk) {
    psx::gpu::GpuDevice device;
    // Fills of one 16x1 strip: the strip's colour tells which came last.
    const auto fillWords = [](std::uint32_t rgb) {
        return std::vector<std::uint32_t>{0x02000000 | rgb, 0, 0x00010010};
    };
    packets.insertBefore(*core, kHead, kNode, fillWords(0x0000F8));
    packets.insertBefore(*core, kHead, kNode, fillWords(0x00F800));
    const std::vector<std::uint32_t> after = fillWords(0xF80000);
    packets.insertAfter(*core, kHead, kNode, {after, {}}, 0);
    packets.moveX(*core, kHead, kNode, 4);

    packets.beginWalk(kHead);
    packets.draw(device, kNode, false);
    // Both before-packets paint the same strip, so the colour left at x = 0 shows that they ran in
    // insertion order.
    EXPECT_EQ(pixelAt(device, 0, 0), 0x1F << 5) << "the second before-packet drew last";
    packets.draw(device, kNode, true);
    EXPECT_EQ(pixelAt(device, 15, 0), 0x1F << 10);
    // A second draw of the same node and side checks that a packet is drawn only once per walk.
    packets.draw(device, kNode, true);
    packets.endWalk(*core);
    EXPECT_EQ(packets.movedX(kNode), 4) << "a move serves its whole walk";

    // A walk of any head after kHead's walk clears everything held: packets, moves and pool words.
    packets.beginWalk(kOtherHead);
    packets.endWalk(*core);
    EXPECT_EQ(packets.packetCount(), 0u);
    EXPECT_EQ(packets.moveCount(), 0u);
    EXPECT_EQ(packets.wordCount(), 0u);
}

TEST_F(HostPacketsTest, AWalkOfAnotherHeadLeavesThisHeadsChanges) {
    packets.moveX(*core, kHead, kNode, 4);
    const std::uint32_t replacement[] = {1};
    packets.replace(*core, kHead, kNode, replacement);
    // In contrast with the case above, kHead has not been walked yet, so a walk of kOtherHead
    // keeps its move and replacement.
    packets.beginWalk(kOtherHead);
    packets.endWalk(*core);
    packets.beginWalk(kHead);
    EXPECT_EQ(packets.movedX(kNode), 4);
    EXPECT_EQ(packets.replaced(kNode).size(), 1u);
    packets.endWalk(*core);
}

TEST_F(HostPacketsTest, PlacesTravelWithTheirWordsToTheDevice) {
    psx::gpu::GpuDevice device;
    const std::uint32_t words[] = {0x20FFFFFF, 0x00100010, 0x00100020, 0x00200010};
    const std::optional<GtePlace> places[] = {std::nullopt, GtePlace{16.5f, 16.25f, 3, 4, 5}};
    // Two places go with a four-word packet, so the save and load must carry them with the words.
    packets.insert(*core, kHead, kNode, {words, places}, 0x80045670, true);
    BlobWriter writer;
    packets.save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();

    HostPackets loaded;
    BlobReader reader(bytes);
    std::string error;
    ASSERT_TRUE(loaded.load(reader, error)) << error;
    BlobWriter again;
    loaded.save(again);
    // A loaded holder saves to the same bytes, so load keeps every saved field.
    EXPECT_EQ(again.take(), bytes);
    loaded.beginWalk(kHead);
    loaded.draw(device, kNode, true);
    loaded.endWalk(*core);
    // The loaded packet reaches the device as exactly one command.
    EXPECT_EQ(device.lastProbe().commandsRun, 1u);
}

// Saved host packets with the given counts, each list's entries empty.
std::vector<std::uint8_t> declaring(std::uint32_t packets, std::uint32_t replacements, std::uint32_t words,
                                    std::uint32_t moves) {
    // The layout mirrors a save: a packet count, then 22 bytes per packet (five u32s and a u16), a
    // replacement count, a word count with 5 bytes per word (u32 plus u8), and a move count.
    BlobWriter writer;
    writer.u32(packets);
    for (std::uint32_t i = 0; i < packets; ++i) {
        for (int field = 0; field < 6; ++field) {
            field < 5 ? writer.u32(0) : writer.u16(0);
        }
    }
    writer.u32(replacements);
    writer.u32(words);
    for (std::uint32_t i = 0; i < words; ++i) {
        writer.u32(0);
        writer.u8(0);
    }
    writer.u32(moves);
    return writer.take();
}

TEST_F(HostPacketsTest, ALoadThatDoesNotDecodeNamesTheCauseAndChangesNothing) {
    std::vector<std::uint8_t> reachesPast;
    {
        HostPackets source;
        const std::uint32_t words[] = {1, 2, 3};
        source.insertBefore(*core, kHead, kNode, words);
        BlobWriter writer;
        source.save(writer);
        reachesPast = writer.take();
        // Offset 4 skips the packet count and 8 skips the head and node, reaching the packet's
        // first word; 0xFFFFFFFE + 3 words wraps past zero.
        keplin::store_le32(&reachesPast[4 + 8], 0xFFFFFFFE);  // first + count wraps in 32 bits
    }
    std::vector<std::uint8_t> shared;
    {
        HostPackets source;
        const std::uint32_t words[] = {1, 2};
        source.insertBefore(*core, kHead, kNode, words);
        source.insertBefore(*core, kHead, kNode + 4, words);
        BlobWriter writer;
        source.save(writer);
        shared = writer.take();
        // 4 + 22 skips the count and the first packet; setting the second packet's first word to 1
        // makes its words 1..2 overlap the first packet's 0..1.
        keplin::store_le32(&shared[4 + 22 + 8], 1);  // the second packet's first word
    }
    // Saved host packets of one packet of one word, with the given head,
    // node and after flag byte.
    const auto onePacket = [](std::uint32_t head, std::uint32_t node, std::uint8_t after) {
        BlobWriter writer;
        writer.u32(1);
        for (std::uint32_t value : {head, node, 0u, 1u, 0u}) {
            writer.u32(value);
        }
        writer.u8(after);
        writer.u8(0);
        writer.u32(0);
        writer.u32(1);
        writer.u32(0);
        writer.u8(0);
        writer.u32(0);
        return writer.take();
    };
    const std::vector<std::uint8_t> segmentNode = onePacket(0x000F0000, kNode, 0);
    const std::vector<std::uint8_t> flagTwo = onePacket(0x000F0000, 0x00012340, 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"a node that is no RAM offset", segmentNode,
         "host packets: a packet's head 0x000F0000 or node 0x80012340 is not a RAM offset"},
        {"a flag byte of 2", flagTwo, "host packets: the flag byte at offset 24 is neither 0 nor 1"},
        {"32,769 packets", declaring(32'769, 0, 0, 0),
         "host packets: more than the 32768 packets or replacements held"},
        {"32,769 replacements", declaring(0, 32'769, 0, 0),
         "host packets: more than the 32768 packets or replacements held"},
        {"too many words", declaring(0, 0, 294'913, 0), "host packets: more than the 294912 words held"},
        {"too many moves", declaring(0, 0, 0, 8'193), "host packets: more than the 8192 moves held"},
        {"ends early", declaring(2, 0, 0, 0), "host packets: the stream ends early"},
        {"reaches past the words", reachesPast, "host packets: a packet at node 0x80012340 reaches past the 3 words"},
        {"shares words", shared, "host packets: a packet at node 0x80012344 shares words with another"},
    };
    // A packet is inserted before each load, so packetCount staying at 1 or more shows that a
    // rejected load leaves the holder as it was.
    for (const Case& c : cases) {
        insert(kHead, kNode, 7, false);
        std::vector<std::uint8_t> bytes = c.bytes;
        if (std::string_view(c.name) == "ends early") {
            // declaring(2, 0, 0, 0) gives 4 + 44 + 12 = 60 bytes; dropping 10 ends the stream 2
            // bytes into the replacement count.
            bytes.resize(bytes.size() - 10);
        }
        BlobReader reader(bytes);
        std::string error;
        EXPECT_FALSE(packets.load(reader, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_GE(packets.packetCount(), 1u) << c.name;
    }
}

// A state may bring packets for nodes the guest's list no longer reaches:
// the first walk of their table drops them with a warning, later walks hold
// the contract again.
TEST_F(HostPacketsTest, LoadedPacketsTheFirstWalkNeverReachesAreDroppedWithAWarning) {
    // Two packets at nodes that the walk below never enters; live inserts like these would abort
    // at endWalk, as the last death test shows.
    insert(kHead, kNode, 1, false);
    insert(kHead, kNode + 4, 1, false);
    BlobWriter writer;
    packets.save(writer);
    const std::vector<std::uint8_t> bytes = writer.take();
    HostPackets loaded;
    BlobReader reader(bytes);
    std::string error;
    ASSERT_TRUE(loaded.load(reader, error)) << error;
    std::vector<std::string> lines;
    keplin::set_sink([&](keplin::Level, std::string_view line) { lines.emplace_back(line); });
    loaded.beginWalk(kHead);
    loaded.endWalk(*core);
    keplin::set_sink({});
    ASSERT_EQ(lines.size(), 1u);
    // The warning reports the first unreached node and the total of 2 dropped packets.
    EXPECT_NE(lines[0].find("[host-packets:warn] the walk from 0x800F0000 at field 0 never entered node 0x80012340: 2 "
                            "packet(s) of a loaded state dropped"),
              std::string::npos)
        << lines[0];
    // The second walk sees no packets, as the count of 0 shows.
    loaded.beginWalk(kHead);
    loaded.endWalk(*core);
    EXPECT_EQ(loaded.packetCount(), 0u);
}

using HostPacketsDeathTest = HostPacketsTest;

TEST_F(HostPacketsDeathTest, AChangeInsideAWalkIsABrokenContract) {
    packets.beginWalk(kHead);
    // A move made between beginWalk and endWalk aborts, and the message lists the held counts
    // against their capacities.
    EXPECT_DEATH(packets.moveX(*core, kHead, kNode, -3),
                 "move by -3 of node 0x80012340 of table 0x800F0000 refused at field 0: 0 of 32768 packets, 0 of "
                 "32768 replacements, 0 of 294912 words and 0 of 8192 moves held, inside a walk");
}

TEST_F(HostPacketsDeathTest, ThePacketPastCapacityIsABrokenContract) {
    const std::uint32_t word[] = {0};
    // Filling to kPacketCapacity is allowed; the insert after that aborts.
    for (std::size_t i = 0; i < HostPackets::kPacketCapacity; ++i) {
        packets.insertBefore(*core, kHead, kNode, word);
    }
    EXPECT_DEATH(packets.insertBefore(*core, kHead, kNode, word),
                 "insert of 1 word\\(s\\) before node 0x80012340 of table 0x800F0000 refused at field 0: 32768 of "
                 "32768 packets");
}

// Unlike packets from a loaded state, packets inserted live for nodes off the walked chain abort
// at endWalk instead of being dropped.
TEST_F(HostPacketsDeathTest, APacketForANodeTheWalkNeverReachedIsABrokenContract) {
    insert(kHead, kNode, 1, false);
    insert(kHead, kNode + 4, 1, false);
    packets.beginWalk(kHead);
    EXPECT_DEATH(packets.endWalk(*core),
                 "the walk from 0x800F0000 at field 0 never entered node 0x80012340: 2 "
                 "packet\\(s\\) inserted before nodes off its chain");
}

}  // namespace
