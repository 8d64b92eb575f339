#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "psx/gpu/capture/Gp0DrawState.h"
#include "psx/gpu/capture/GtePlace.h"

class Core;

namespace psx::present {

class HostMemory;

// Follows a guest GPU packet chain (each node headed by a word with the
// packet's word count in its top byte and the next link in its low 24 bits)
// and captures every packet's words and projection places, with the host
// packets the machine inserts before and after its nodes. A chain that loops
// is refused as a draw-list cycle and the capture stops there.
class PacketChainWalker {
public:
    static constexpr std::uint32_t kAnyCount = 0xFFFFFFFF;

    // `host` null reads guest memory; `rangeSize` 0 allows any address.
    PacketChainWalker(Core& core, const HostMemory* host, std::uint32_t maxPackets = kAnyCount,
                      std::uint32_t rangeStart = 0, std::uint32_t rangeSize = 0);

    void capture(std::uint32_t head, std::vector<psx::gpu::CapturedPacket>& packets, std::vector<std::uint32_t>& words,
                 std::vector<std::optional<psx::gpu::GtePlace>>& places);

    std::uint32_t walkedPackets() const { return walked_; }

private:
    static constexpr std::size_t kMaxPacketWords = 256;

    std::uint32_t header(std::uint32_t node) const;
    void appendHostPackets(std::uint32_t node, bool after, std::vector<psx::gpu::CapturedPacket>& packets,
                           std::vector<std::uint32_t>& words,
                           std::vector<std::optional<psx::gpu::GtePlace>>& places) const;
    void admit(std::uint32_t node, std::uint32_t size);

    Core& core_;
    const HostMemory* host_;
    std::uint32_t maxPackets_;
    std::uint32_t rangeStart_;
    std::uint32_t rangeSize_;
    std::uint32_t walked_ = 0;
    std::array<std::uint32_t, kMaxPacketWords> words_{};
    std::array<std::optional<psx::gpu::GtePlace>, kMaxPacketWords> cells_{};
};

}  // namespace psx::present
