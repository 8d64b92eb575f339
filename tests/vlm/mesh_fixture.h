#pragma once

// Meshes, slot pools, free lists and depth tables laid out in a stub
// machine's RAM as the game keeps them, with the GTE on a plain projection:
// a vertex at depth 256 lands on its own x and y, and every depth is the
// vertex's z, so screen words and depths are exact.

#include <array>
#include <cstdint>
#include <vector>

#include "game/render/ResidentMesh.h"
#include "psx/core/Core.h"
#include "vlm/stub_machine.h"

namespace meshtest {

using vlmtest::kMapped;

inline constexpr std::uint32_t kMesh = 0x80100000;
// Room for a mesh of 0xFFFF plain primitives and their slot indexes.
inline constexpr std::uint32_t kSlotIndexes = 0x80141000;
inline constexpr std::uint32_t kDepthTable = 0x80162000;
inline constexpr std::uint32_t kOrderingTable = 0x80170000;
inline constexpr std::uint32_t kPool0 = 0x80180000;
inline constexpr std::uint32_t kPool1 = 0x80190000;
inline constexpr std::uint32_t kFreeList = 0x801A0000;
inline constexpr std::uint32_t kReturnedList = 0x801A1000;
inline constexpr std::uint32_t kNearRecord = 0x801A2000;
inline constexpr std::uint32_t kProjection = 256;  // H, and the depth at which screen = x, y
inline constexpr std::uint32_t kDepthEntries = 0x4000;

struct Vertex {
    std::int16_t x = 0, y = 0, z = static_cast<std::int16_t>(kProjection);
    std::uint16_t colour = 0;
};

struct Primitive {
    std::array<std::uint8_t, 4> corners{};
    std::array<std::uint16_t, 4> uv{};  // textured kinds only
};

struct Command {
    std::uint16_t op = 0;
    std::vector<Primitive> primitives;
};

// Slot records index words from the pool base; these keep them 64 bytes apart.
inline std::uint32_t slotIndex(unsigned n) { return 16 * (n + 1); }

class MeshWorld {
public:
    explicit MeshWorld(Core& core) : core(core) { projectPlainly(); }

    void projectPlainly() {
        auto& gte = core.gte;
        gte.writeControl(0, 0x1000);  // RT11, RT12 = 0
        gte.writeControl(1, 0);
        gte.writeControl(2, 0x1000);  // RT22
        gte.writeControl(3, 0);
        gte.writeControl(4, 0x1000);  // RT33
        for (unsigned r = 5; r <= 7; ++r) {
            gte.writeControl(r, 0);
        }
        gte.writeControl(24, 0);
        gte.writeControl(25, 0);
        gte.writeControl(26, kProjection);
        gte.writeControl(29, 0x1000 / 3 + 1);
        gte.writeControl(30, 0x400);
    }

    void w32(std::uint32_t a, std::uint32_t v) { core.mem_w32(a, v, kMapped); }
    void w16(std::uint32_t a, std::uint32_t v) { core.mem_w16(a, static_cast<unsigned short>(v), kMapped); }
    std::uint32_t r32(std::uint32_t a) { return core.mem_r32(a); }
    std::uint32_t r16(std::uint32_t a) { return core.mem_r16(a); }
    std::uint32_t r8(std::uint32_t a) { return core.mem_r8(a); }

    // The mesh at kMesh; the end command follows the given ones.
    std::uint32_t writeMesh(const std::vector<Vertex>& vertices, const std::vector<Command>& commands,
                            std::uint16_t endOp = 0x18) {
        std::uint32_t a = kMesh;
        w32(a, static_cast<std::uint32_t>(vertices.size()));
        a += 4;
        for (const Vertex& v : vertices) {
            w32(a, static_cast<std::uint16_t>(v.x) | std::uint32_t{static_cast<std::uint16_t>(v.y)} << 16);
            w32(a + 4, static_cast<std::uint16_t>(v.z) | std::uint32_t{v.colour} << 16);
            a += 8;
        }
        std::uint32_t primitives = 0;
        for (const Command& c : commands) {
            w16(a, c.op);
            w16(a + 2, static_cast<std::uint32_t>(c.primitives.size()));
            a += 4;
            const bool textured = (c.op & 0x1F) < vlm::kFirstPlainKind;
            for (const Primitive& p : c.primitives) {
                w32(a, p.corners[0] | p.corners[1] << 8 | p.corners[2] << 16 | std::uint32_t{p.corners[3]} << 24);
                if (textured) {
                    const bool quad =
                        (c.op & 0x1F) == 0 || (c.op & 0x1F) == 2 || (c.op & 0x1F) == 4 || (c.op & 0x1F) == 6;
                    if (quad) {
                        w32(a + 4, p.uv[0] | std::uint32_t{p.uv[1]} << 16);
                    } else {
                        w16(a + 6, p.uv[0]);
                    }
                    w32(a + 8, (quad ? p.uv[2] : p.uv[1]) | std::uint32_t{quad ? p.uv[3] : p.uv[2]} << 16);
                }
                a += textured ? 12 : 4;
                w16(kSlotIndexes + 2 * primitives++, 0);
            }
        }
        w16(a, endOp);
        w16(a + 2, 0);
        return a + 4;
    }

    // Pools, cursors, screen bounds 320x240 and free slots 0..count-1.
    void preparePools(unsigned freeSlots) {
        w32(0x1F800044, kPool0);
        w32(0x1F800048, kPool1);
        w32(0x1F800040, kOrderingTable);
        w32(0x1F800050, kFreeList);
        w32(0x1F80004C, kReturnedList);
        w32(0x1F800060, 0);
        w32(0x1F800064, 320u << 16);
        w32(0x1F800068, 0);
        w32(0x1F80006C, 240u << 16);
        for (unsigned n = 0; n < freeSlots; ++n) {
            w16(kFreeList + 2 * n, slotIndex(n));
        }
        w16(kFreeList + 2 * freeSlots, 0);
        w32(kNearRecord + 12, 1);
        // Bucket offset 4 * entry, capped to the table.
        for (std::uint32_t j = 0; j < kDepthEntries; ++j) {
            w16(kDepthTable + 2 * j, 4 * std::min<std::uint32_t>(j, 1403));
        }
    }

    Core& core;
};

}  // namespace meshtest
