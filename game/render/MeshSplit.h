#pragma once

#include <cstdint>
#include <span>

#include "game/render/MeshCpu.h"
#include "game/render/SlotRelease.h"
#include "game/render/SplitEngine.h"

namespace vlm {

// Split a near polygon (the subdividers' choice) into a fan of bands around
// its centre when only some edges are near, or into four quarters that are
// subdivided again. Register slot 1 ends as 1 after a fan or quarters, and
// keeps the edge mask when no child slots could be had.
void splitQuad(MeshCpu& cpu, PacketKind kind);
void splitTriangle(MeshCpu& cpu, PacketKind kind);

// Fill child packets with colours and texture coordinates interpolated from
// the parent packet.
void splitQuadAttributes(MeshCpu& cpu, const SplitFormat& format, SplitLayout layout, SplitOrigin origin,
                         std::uint32_t parent, std::span<const std::uint32_t> children0,
                         std::span<const std::uint32_t> children1);
void splitTriangleAttributes(MeshCpu& cpu, const SplitFormat& format, SplitLayout layout, SplitOrigin origin,
                             std::uint32_t parent, std::span<const std::uint32_t> children0,
                             std::span<const std::uint32_t> children1);

// The middle of two screen or vertex x/y words, each half rounded towards
// minus infinity as the guest's packed add and shift does.
std::uint32_t middleOf(std::uint32_t a, std::uint32_t b);
// The middle of two texture coordinate halfwords: the upper seven bits of
// each coordinate are averaged, the low bit survives where both ends have it.
std::uint32_t uvMiddle(std::uint32_t a, std::uint32_t b);

}  // namespace vlm
