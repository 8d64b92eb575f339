// Packet chains followed from guest memory: ends, loops and bare links with
// host packets around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ReplayFixture.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/present/replay/PacketChainWalker.h"
#include "psx/render/RenderDevice.h"

namespace {

using psx::gpu::CapturedPacket;
using psx::gpu::GtePlace;
using psx::present::PacketChainWalker;

// Holds one walk's output; places runs parallel to words, one optional GTE place per captured
// word.
struct Captured {
    std::vector<CapturedPacket> packets;
    std::vector<std::uint32_t> words;
    std::vector<std::optional<GtePlace>> places;
};

Captured capture(Core& core, std::uint32_t head) {
    Captured out;
    PacketChainWalker walker(core, nullptr);
    walker.capture(head, out.packets, out.words, out.places);
    // Every captured word must come with a place entry, empty or not, so the two vectors keep the
    // same length.
    EXPECT_EQ(out.words.size(), out.places.size());
    return out;
}

TEST(PacketChainWalker, AnEndLinkCapturesNothing) {
    replaytest::SectionMachine machine;
    // Each of these three heads, 0 included, is taken as the end of a chain, so the walk yields no
    // packet at all.
    for (std::uint32_t head : {0x00FFFFFFu, 0x80FFFFFFu, 0x0u}) {
        EXPECT_TRUE(capture(machine.core(), head).packets.empty()) << std::hex << head;
    }
}

TEST(PacketChainWalker, CapturesEveryNodeOfAGuestBuiltChainInOrder) {
    replaytest::SectionMachine machine;
    machine.setActors({{10, 20, replaytest::ActorKind::sprite, 0x7FC0}, {30, 40, replaytest::ActorKind::triangle, 0}});
    // buildChain runs the guest's own chain builder over the two actors and returns the chain's
    // head node.
    const std::uint32_t head = machine.call(machine.buildChain, {machine.actors, 2});
    const Captured chain = capture(machine.core(), head);
    ASSERT_EQ(chain.packets.size(), 2u);
    EXPECT_EQ(chain.packets[0].nodeAddress, head);
    // The sprite node takes 20 bytes, its link word plus four packet words, so the triangle node
    // sits at head + 20 and its words start at index 4 of the flat word list.
    EXPECT_EQ(chain.packets[1].nodeAddress, head + 20);
    EXPECT_EQ(chain.packets[1].first, 4u);
    // Only packet words appear, in chain order, with no link words; the actors' positions 10,20
    // and 30,40 come out packed as y << 16 | x.
    const std::vector<std::uint32_t> words = {0x64808080, 20u << 16 | 10, 0x7FC0u << 16,  16u << 16 | 16,
                                              0x2000FF00, 40u << 16 | 30, 40u << 16 | 42, 52u << 16 | 30};
    EXPECT_EQ(chain.words, words);
}

TEST(PacketChainWalker, ALoopIsRefusedAsADrawListCycleKeepingWhatItTook) {
    replaytest::SectionMachine machine;
    const std::uint32_t head = machine.call(machine.buildLoop);
    const Captured chain = capture(machine.core(), head);
    // The walk keeps the five packets it took before it found the chain returning; the head node
    // shows up as the fourth of them.
    ASSERT_EQ(chain.packets.size(), 5u);
    EXPECT_EQ(chain.packets[3].nodeAddress, head);
    // The refusal is latched on the game's render device, and its text names the cycle address
    // head + 40 and the starting link head.
    const psx::render::RenderDevice& device = machine.game->device;
    ASSERT_TRUE(device.faultLatched());
    EXPECT_EQ(device.faultCause(), psx::render::FaultCause::drawListCycle);
    EXPECT_EQ(device.faultText(),
              fmt::format("draw-list cycle at 0x{:08X}, refused by present/packet_chains:PacketChainWalker::follow: "
                          "the chain from link 0x{:08X} into slot 0:0 returns to it after 5 packets",
                          head + 40, head));
}

TEST(PacketChainWalker, ABareLinkStillYieldsItsHostPackets) {
    replaytest::SectionMachine machine;
    Core& core = machine.core();
    constexpr std::uint32_t kBare = 0x80120000;
    constexpr std::uint32_t kNext = 0x80120010;
    // kBare holds only a link to kNext with a zero word count, so it has no packet words of its
    // own.
    core.mem_w32(kBare, kNext & 0xFFFFFF, psx::cpu::ExecutableWriteSource::debugger);
    // kNext holds one word and ends the chain with the 0xFFFFFF end link.
    core.mem_w32(kNext, 1u << 24 | 0xFFFFFF, psx::cpu::ExecutableWriteSource::debugger);
    core.mem_w32(kNext + 4, 0xE1000000, psx::cpu::ExecutableWriteSource::debugger);
    const std::uint32_t before[] = {0xE2000000, 0xE3000000};
    const std::uint32_t after[] = {0xE4000000};
    // Host packets are attached on both sides of kBare; they must still come out even though the
    // node itself adds nothing.
    core.hostPackets.insertBefore(core, kBare, kBare, before);
    core.hostPackets.insertAfter(core, kBare, kBare, {after, {}}, 0);

    const Captured chain = capture(core, kBare);
    // Expected: the two before-words as one packet at kBare, the after-word as a second packet at
    // kBare, then kNext's own packet, with the words in that same order.
    ASSERT_EQ(chain.packets.size(), 3u);
    EXPECT_EQ(chain.packets[0].nodeAddress, kBare);
    EXPECT_EQ(chain.packets[0].count, 2u);
    EXPECT_EQ(chain.packets[1].nodeAddress, kBare);
    EXPECT_EQ(chain.packets[2].nodeAddress, kNext);
    EXPECT_EQ(chain.words, (std::vector<std::uint32_t>{0xE2000000, 0xE3000000, 0xE4000000, 0xE1000000}));
}

TEST(PacketChainWalker, APacketPastItsLimitOrRangeIsABrokenContract) {
    replaytest::SectionMachine machine;
    machine.setActors({{0, 0, replaytest::ActorKind::triangle, 0}, {0, 0, replaytest::ActorKind::triangle, 0}});
    const std::uint32_t head = machine.call(machine.buildChain, {machine.actors, 2});
    std::vector<CapturedPacket> packets;
    std::vector<std::uint32_t> words;
    std::vector<std::optional<GtePlace>> places;
    EXPECT_DEATH(
        PacketChainWalker(machine.core(), nullptr, 1).capture(head, packets, words, places),
        fmt::format("a 4-word packet at 0x{:08X} past 1 packets or outside \\[0x00000000,\\+0x0\\)", head + 20));
    // Here the count is unlimited and prints as 4294967295, but the range [head, head + 20) covers
    // only the first node, so the second node, which starts exactly at the range's end, falls
    // outside it.
    EXPECT_DEATH(PacketChainWalker(machine.core(), nullptr, PacketChainWalker::kAnyCount, head, 20)
                     .capture(head, packets, words, places),
                 fmt::format("a 4-word packet at 0x{:08X} past 4294967295 packets or outside \\[0x{:08X},\\+0x14\\)",
                             head + 20, head));
}

}  // namespace
