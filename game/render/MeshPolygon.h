#pragma once

#include <array>
#include <cstdint>

#include "game/render/MeshCpu.h"
#include "game/render/ScreenCull.h"

namespace vlm {

// A polygon's values by mesh corner; a triangle leaves the fourth at 0.
using PolygonCorners = std::array<std::uint32_t, 4>;

// The steps both mesh drawers take on one polygon, each the guest's own
// sequence of loads, stores and GTE commands, so that a drawer keeps only
// what its routine does differently (facing tests, depth limits, slots).
namespace polygon {

inline unsigned cornerCount(bool quad) { return quad ? 4 : 3; }

// Stages the vertex addresses of the polygon whose record starts at
// `primitive`: its first word holds one index into `vertices` a byte.
void stageCorners(const MeshCpu& cpu, std::uint32_t vertices, bool quad, std::uint32_t primitive);
PolygonCorners stagedCorners(const MeshCpu& cpu, bool quad);

// Projects the vertices and returns their screen words. A triangle goes
// through RTPT as corners 2, 1, 0. A quad first sends `lone` (corner 1 or 2,
// as the routine has it) through RTPS, then corners 3, the other of 1 and 2,
// and 0 through RTPT, which leaves that triangle in the screen FIFO.
PolygonCorners project(const MeshCpu& cpu, const PolygonCorners& vertex, bool quad, unsigned lone);

// NCLIP of the screen FIFO's triangle: negative when it faces away.
std::int32_t facing(const MeshCpu& cpu);
// NCLIP of a projected quad's other half: `lone`'s screen word replaces the
// FIFO's last entry.
std::int32_t otherHalfFacing(const MeshCpu& cpu, const PolygonCorners& screen, unsigned lone);

// The screen tests against the scratchpad's bounds, on the corners in the
// guest's order 2, 0, 1, 3; the bounds and differences stay in `cull`.
bool rowsOffScreen(const MeshCpu& cpu, CullRegisters& cull, const PolygonCorners& screen, bool quad);
bool columnsOffScreen(const MeshCpu& cpu, CullRegisters& cull, const PolygonCorners& screen, bool quad);

// Runs AVSZ3 or AVSZ4 on the projected depths; returns OTZ.
std::uint32_t averageDepth(const MeshCpu& cpu, bool quad);

// A pop of the free-slot list: index 0 when the list was empty, which leaves
// the cursor where it was; `nextCursor` is the entry after the one read.
struct FreeSlot {
    std::uint32_t index = 0;
    std::uint32_t nextCursor = 0;
};
// Pops the free-slot list into the polygon's slot-index entry.
FreeSlot takeFreeSlot(const MeshCpu& cpu, std::uint32_t entry);
// Appends a slot the polygon no longer needs to the returned-slot list.
void returnSlot(const MeshCpu& cpu, std::uint32_t index);

// Screen words in packet corner order: a quad's corners 2 and 3 trade places.
PolygonCorners packetCorners(const PolygonCorners& screen, bool quad);

}  // namespace polygon
}  // namespace vlm
