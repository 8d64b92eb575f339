/*
 * Walks a guest GPU packet chain node by node and flattens it into three parallel outputs: a
 * packet list whose entries point into a shared word vector, the words themselves, and one
 * optional GTE place per word. capture first selects the chain's host packets, then for each node
 * reads its header through header, copies host packets filed before the node, checks the node with
 * admit, copies the node's payload and copies host packets filed after it. LoopWatch stops the
 * walk on a revisited node, and walked_ keeps counting across calls to capture.
 */
#include "psx/present/replay/PacketChainWalker.h"

#include <span>

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/present/replay/EmitMemory.h"
#include "psx/present/replay/HostMemory.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kPacketChainChannel{"packet-chain"};
constexpr std::string_view kCycleSite = "present/packet_chains:PacketChainWalker::follow";
constexpr std::uint32_t kLinkMask = 0xFFFFFF;

std::uint32_t nodeAddress(std::uint32_t link) { return psx::gpu::guestAddress(psx::gpu::ramOffset(link)); }

// Brent's cycle detection: a remembered node that the walk meets again.
class LoopWatch {
public:
    // The node reached at steps 1, 3, 7, 15 and so on is remembered, doubling the window each
    // time, so a loop of any length is caught once the window outgrows it. With power_ 1 the first
    // node is remembered, with power_ 2 the third, and with power_ 4 the seventh.
    bool revisits(std::uint32_t node) {
        if (remembered_ == node) {
            return true;
        }
        if (steps_ + 1 == power_) {
            remembered_ = node;
            power_ *= 2;
            steps_ = 0;
        } else {
            ++steps_;
        }
        return false;
    }

private:
    std::optional<std::uint32_t> remembered_;
    std::uint64_t steps_ = 0;
    std::uint64_t power_ = 1;
};

}  // namespace

PacketChainWalker::PacketChainWalker(Core& core, const HostMemory* host, std::uint32_t maxPackets,
                                     std::uint32_t rangeStart, std::uint32_t rangeSize)
    : core_(core), host_(host), maxPackets_(maxPackets), rangeStart_(rangeStart), rangeSize_(rangeSize) {}

void PacketChainWalker::capture(std::uint32_t head, std::vector<psx::gpu::CapturedPacket>& packets,
                                std::vector<std::uint32_t>& words,
                                std::vector<std::optional<psx::gpu::GtePlace>>& places) {
    core_.hostPackets.select(head);
    const EmitMemory memory{core_, host_};
    LoopWatch loop;
    // The walk ends on a link whose low 24 bits are zero or the list end. The whole header word
    // becomes the next link, so the count in the top byte plays no part in this test.
    for (std::uint32_t link = head; (link & kLinkMask) != 0 && (link & kLinkMask) != psx::gpu::kListEnd;) {
        const std::uint32_t node = nodeAddress(link);
        // A revisit reports a draw-list cycle and returns, leaving the packets captured so far in
        // the outputs.
        if (loop.revisits(node)) {
            const std::string detail = fmt::format(
                "the chain from link 0x{:08X} into slot {}:{} returns to it after {} packets", head, 0, 0, walked_);
            psx::gpu::refuseDrawListCycle(core_, node, kCycleSite, detail);
            return;
        }
        const std::uint32_t word = header(node);
        appendHostPackets(node, false, packets, words, places);
        const std::uint32_t size = word >> 24;
        // The check runs before the payload is read, so a packet outside the range or over the
        // limit never reaches the copy.
        admit(node, size);
        // The size is the header's top byte, at most 255, so it always fits the 256-entry scratch
        // arrays. A zero-word node still passes its host packets through.
        if (size != 0) {
            const std::span<std::uint32_t> packetWords(words_.data(), size);
            const std::span<std::optional<psx::gpu::GtePlace>> packetPlaces(cells_.data(), size);
            memory.readWords(node + 4, packetWords);
            memory.readPlaces(node + 4, packetPlaces);
            const std::uint32_t site = memory.placingSite(node + 4, packetWords);
            // The packet's offset is words.size() taken before the insert, so each packet indexes
            // its own slice of the shared words and places.
            packets.push_back({node, static_cast<std::uint32_t>(words.size()), size, site});
            words.insert(words.end(), packetWords.begin(), packetWords.end());
            places.insert(places.end(), packetPlaces.begin(), packetPlaces.end());
        }
        appendHostPackets(node, true, packets, words, places);
        link = word;
    }
}

std::uint32_t PacketChainWalker::header(std::uint32_t node) const {
    // Without host memory the header comes straight from guest memory. With it, a host range is
    // preferred, and guest memory is read only when no range holds the node.
    if (host_ == nullptr) {
        return core_.mem_r32(node);
    }
    std::uint32_t word = 0;
    if (!host_->read(node, &word, sizeof word)) {
        host_->fallThrough(core_, node, &word, sizeof word);
    }
    return word;
}

void PacketChainWalker::appendHostPackets(std::uint32_t node, bool after,
                                          std::vector<psx::gpu::CapturedPacket>& packets,
                                          std::vector<std::uint32_t>& words,
                                          std::vector<std::optional<psx::gpu::GtePlace>>& places) const {
    const psx::gpu::HostPackets& host = core_.hostPackets;
    const std::uint32_t offset = psx::gpu::ramOffset(node);
    // The loop starts at the first host packet filed for this node and side in the list that
    // capture selected. It stops at the first packet that belongs to another node or side.
    for (std::size_t position = host.first(node, after);; ++position) {
        const psx::gpu::HostPackets::Packet* packet = host.selectedPacket(position);
        if (packet == nullptr || packet->node != offset || packet->after != after) {
            return;
        }
        const auto packetWords = host.words(*packet);
        const auto packetPlaces = host.places(*packet);
        packets.push_back({node, static_cast<std::uint32_t>(words.size()), packet->count, packet->site});
        words.insert(words.end(), packetWords.begin(), packetWords.end());
        places.insert(places.end(), packetPlaces.begin(), packetPlaces.end());
    }
}

// A packet outside the allowed range or past the packet limit is a fault of
// the code that built the chain.
void PacketChainWalker::admit(std::uint32_t node, std::uint32_t size) {
    // The difference wraps in 32 bits, so a node below the range start becomes a huge offset and
    // counts as outside. Example: with range size 0x1000, a 1-word packet at offset 0xFFC needs
    // 0xFFC + 4 + 4 = 0x1004 bytes, which is past the end.
    const std::uint64_t offset = static_cast<std::uint32_t>(node - HostMemory::canonical(rangeStart_));
    const bool outside = rangeSize_ != 0 && (offset >= rangeSize_ || offset + 4ull * size + 4 > rangeSize_);
    // The count is widened to 64 bits, so walked_ + 1 cannot wrap to zero when the limit is
    // kAnyCount.
    if (outside || std::uint64_t{walked_} + 1 > maxPackets_) {
        keplin::fatal(kPacketChainChannel, "a {}-word packet at 0x{:08X} past {} packets or outside [0x{:08X},+0x{:X})",
                      size, node, maxPackets_, rangeStart_, rangeSize_);
    }
    ++walked_;
}

}  // namespace psx::present
