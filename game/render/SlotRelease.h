#pragma once

#include <array>
#include <cstdint>

#include "game/render/MeshCpu.h"

namespace vlm {

enum class PacketKind : std::uint8_t {
    textured = 0,
    plain = 1
};

// The guest return sites of the release routine: the outer call's, then one
// per child position.
struct ReleaseSites {
    std::uint32_t outer = 0;
    std::array<std::uint32_t, 4> child{};
};

inline constexpr ReleaseSites kTexturedSites{0x80017B58, {0x80017BF0, 0x80017C0C, 0x80017C28, 0x80017C44}};
inline constexpr ReleaseSites kPlainSites{0x80017EF0, {0x80017F88, 0x80017FA4, 0x80017FC0, 0x80017FDC}};

// Gives back every slot below the node whose pool-0 record is in register
// slot 3 (slot 20 holds the pool-0 base), depth first, on the guest's own
// scratchpad stack. The node's own index stays with the caller.
void releaseSubtree(MeshCpu& cpu, PacketKind kind);
void releaseNode(MeshCpu& cpu, std::uint32_t secondChildOffset, const ReleaseSites& sites);

}  // namespace vlm
