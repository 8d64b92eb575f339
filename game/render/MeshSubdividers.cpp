/*
 * Decides whether and how to split a projected polygon, from its depths in the GTE's SZ registers
 * (four for a quad, three for a triangle) and the threshold register. It writes the result
 * register: 0 when nesting is too deep or no pair is close, a bit mask of close corner pairs, or
 * kDropped after releasing the record's subtree. When some depth is not below kNearDepth it hands
 * over to splitQuad or splitTriangle instead.
 */
#include "game/render/MeshSubdividers.h"

#include <array>

#include "game/render/MeshSplit.h"
#include "game/render/SlotPackets.h"
#include "game/render/SlotRelease.h"

namespace vlm {
namespace {

constexpr std::uint32_t kNestingLimit = 648;  // scratchpad offset past which no frame nests
constexpr std::uint32_t kNearDepth = 50;
constexpr std::uint32_t kDropped = 15;

struct Subdivider {
    bool quad = false;
    PacketKind kind = PacketKind::textured;
    std::uint32_t dropSite = 0;
};

void splitShape(MeshCpu& cpu, const Subdivider& s) {
    if (s.quad) {
        splitQuad(cpu, s.kind);
    } else {
        splitTriangle(cpu, s.kind);
    }
}

bool below(std::uint32_t a, std::uint32_t b, std::uint32_t threshold) { return MeshCpu::slt(a + b - threshold, 0); }

std::uint32_t depth(MeshCpu& cpu, unsigned n) { return cpu.gteRead(MeshCpu::kSz0 + n); }

void subdivide(MeshCpu& cpu, const Subdivider& s) {
    cpu.r(MeshCpu::kV1) = (cpu.r(MeshCpu::kFrame) & 0xFFFF) - kNestingLimit;
    // A frame offset above 648 stops here, with the excess left in kV1.
    if (static_cast<std::int32_t>(cpu.r(MeshCpu::kV1)) >= 1) {
        cpu.r(MeshCpu::kResult) = 0;
        return;
    }
    const std::uint32_t t = cpu.r(MeshCpu::kThreshold);
    const std::uint32_t z1 = depth(cpu, 1), z2 = depth(cpu, 2), z3 = depth(cpu, 3);
    std::uint32_t mask = 0;
    bool near = true;
    if (s.quad) {
        const std::uint32_t z0 = depth(cpu, 0);
        // A bit is set when its pair's depth sum is under the threshold by signed difference: with
        // t at 100, z0 of 40 and z1 of 50 set bit 0.
        mask = below(z0, z1, t) | below(z0, z2, t) << 1 | below(z3, z1, t) << 2 | below(z3, z2, t) << 3;
        near = z0 < kNearDepth && z1 < kNearDepth && z2 < kNearDepth && z3 < kNearDepth;
    } else {
        mask = below(z2, z1, t) | below(z3, z1, t) << 1 | below(z3, z2, t) << 2;
        near = z1 < kNearDepth && z2 < kNearDepth && z3 < kNearDepth;
    }
    cpu.r(MeshCpu::kResult) = mask;
    if (mask == 0) {
        return;
    }
    // Any depth at or above kNearDepth splits the polygon; when all are below it, the mask stays
    // the result unless the record has a split marker.
    if (!near) {
        splitShape(cpu, s);
        return;
    }
    if (cpu.lbu(cpu.r(MeshCpu::kRecord) + slot::kSplitMarker) == 0) {
        return;
    }
    const std::uint32_t ret = cpu.r(MeshCpu::kReturn);
    const std::uint32_t record = cpu.r(MeshCpu::kRecord);
    // The return register holds the drop site only while releaseSubtree runs; the return and
    // record registers are then restored.
    cpu.r(MeshCpu::kReturn) = s.dropSite;
    releaseSubtree(cpu, s.kind);
    cpu.r(MeshCpu::kReturn) = ret;
    cpu.r(MeshCpu::kRecord) = record;
    cpu.r(MeshCpu::kResult) = kDropped;
}

}  // namespace

void subdivideQuadTextured(MeshCpu& cpu) { subdivide(cpu, {true, PacketKind::textured, 0x80014DE4}); }
void subdivideTriangleTextured(MeshCpu& cpu) { subdivide(cpu, {false, PacketKind::textured, 0x8001672C}); }
void subdivideQuadPlain(MeshCpu& cpu) { subdivide(cpu, {true, PacketKind::plain, 0x8001A57C}); }
void subdivideTrianglePlain(MeshCpu& cpu) { subdivide(cpu, {false, PacketKind::plain, 0x8001B948}); }

}  // namespace vlm
