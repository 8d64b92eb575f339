/*
 * Wraps each per-polygon step of the mesh drawers as guest loads, stores and GTE commands on a
 * MeshCpu. The steps share state only through guest memory and GTE registers. stagedCorners reads
 * the words stageCorners wrote, facing and averageDepth work on what project last left in the GTE,
 * and otherHalfFacing needs the FIFO that project leaves for a quad. takeFreeSlot and returnSlot
 * move 16-bit slot indexes through two cursors kept in guest memory.
 */
#include "game/render/MeshPolygon.h"

#include <span>

#include "game/render/ResidentMesh.h"
#include "game/render/SlotPackets.h"
#include "game/runtime/guest_addresses.h"

namespace vlm::polygon {
namespace {

constexpr unsigned kLastCorner = 3;

// Gives corners 2, 0, 1, 3, so a triangle's span of three covers 2, 0, 1 and leaves out its zero
// fourth word.
PolygonCorners screenTestOrder(const PolygonCorners& screen) { return {screen[2], screen[0], screen[1], screen[3]}; }

}  // namespace

void stageCorners(const MeshCpu& cpu, std::uint32_t vertices, bool quad, std::uint32_t primitive) {
    const std::uint32_t indexes = cpu.lw(primitive);
    for (unsigned i = 0; i < cornerCount(quad); ++i) {
        // Byte i of the index word picks corner i: with indexes 0x00000502, corner 0 stages
        // vertices + 2 * kVertexBytes and corner 1 stages vertices + 5 * kVertexBytes.
        cpu.sw(guest::kStagedCorners + 4 * i, vertices + kVertexBytes * ((indexes >> (8 * i)) & 0xFF));
    }
}

PolygonCorners stagedCorners(const MeshCpu& cpu, bool quad) {
    PolygonCorners vertex{};
    for (unsigned i = 0; i < cornerCount(quad); ++i) {
        vertex[i] = cpu.lw(guest::kStagedCorners + 4 * i);
    }
    return vertex;
}

PolygonCorners project(const MeshCpu& cpu, const PolygonCorners& vertex, bool quad, unsigned lone) {
    PolygonCorners screen{};
    if (!quad) {
        cpu.loadVertex(0, vertex[2]);
        cpu.loadVertex(1, vertex[1]);
        cpu.loadVertex(2, vertex[0]);
        cpu.gteOp(MeshCpu::kRtpt);
        screen[0] = cpu.gteScreen(2);
        screen[1] = cpu.gteScreen(1);
        screen[2] = cpu.gteScreen(0);
        return screen;
    }
    // other is 2 when lone is 1, and 1 when lone is 2.
    const unsigned other = kLastCorner - lone;
    cpu.loadVertex(0, vertex[lone]);
    cpu.gteOp(MeshCpu::kRtps);
    screen[lone] = cpu.gteScreen(2);
    cpu.loadVertex(0, vertex[3]);
    cpu.loadVertex(1, vertex[other]);
    cpu.loadVertex(2, vertex[0]);
    cpu.gteOp(MeshCpu::kRtpt);
    screen[0] = cpu.gteScreen(2);
    screen[other] = cpu.gteScreen(1);
    screen[3] = cpu.gteScreen(0);
    return screen;
}

std::int32_t facing(const MeshCpu& cpu) {
    cpu.gteOp(MeshCpu::kNclip);
    return static_cast<std::int32_t>(cpu.gteRead(MeshCpu::kMac0));
}

std::int32_t otherHalfFacing(const MeshCpu& cpu, const PolygonCorners& screen, unsigned lone) {
    // After project, FIFO slots 0..2 hold corners 3, other and 0, so overwriting slot 2 makes
    // NCLIP test corners 3, other and lone.
    cpu.gteWrite(MeshCpu::kSxy2, screen[lone]);
    return facing(cpu);
}

bool rowsOffScreen(const MeshCpu& cpu, CullRegisters& cull, const PolygonCorners& screen, bool quad) {
    cull.words[CullRegisters::kLow] = cpu.lw(guest::kRowLow);
    cull.words[CullRegisters::kHigh] = cpu.lw(guest::kRowHigh);
    const PolygonCorners order = screenTestOrder(screen);
    return rowsOutside(cull, std::span(order.data(), cornerCount(quad)));
}

bool columnsOffScreen(const MeshCpu& cpu, CullRegisters& cull, const PolygonCorners& screen, bool quad) {
    cull.words[CullRegisters::kLow] = cpu.lw(guest::kColumnLow);
    cull.words[CullRegisters::kHigh] = cpu.lw(guest::kColumnHigh);
    const PolygonCorners order = screenTestOrder(screen);
    return columnsOutside(cull, std::span(order.data(), cornerCount(quad)));
}

std::uint32_t averageDepth(const MeshCpu& cpu, bool quad) {
    cpu.gteOp(quad ? MeshCpu::kAvsz4 : MeshCpu::kAvsz3);
    return cpu.gteRead(MeshCpu::kOtz);
}

FreeSlot takeFreeSlot(const MeshCpu& cpu, std::uint32_t entry) {
    const std::uint32_t cursor = cpu.lw(guest::kFreeCursor);
    // Each list entry is a halfword, so the next cursor is two bytes on; a zero index also leaves
    // entry unwritten.
    const FreeSlot taken{cpu.lhu(cursor), cursor + 2};
    if (taken.index != 0) {
        cpu.sw(guest::kFreeCursor, taken.nextCursor);
        cpu.sh(entry, taken.index);
    }
    return taken;
}

void returnSlot(const MeshCpu& cpu, std::uint32_t index) {
    const std::uint32_t cursor = cpu.lw(guest::kReturnedCursor);
    cpu.sh(cursor, index);
    cpu.sw(guest::kReturnedCursor, cursor + 2);
}

PolygonCorners packetCorners(const PolygonCorners& screen, bool quad) {
    return quad ? PolygonCorners{screen[0], screen[1], screen[3], screen[2]} : screen;
}

}  // namespace vlm::polygon
