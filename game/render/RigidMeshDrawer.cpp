/*
 * Draws a rigid mesh in two steps. plan walks the mesh and refuses wide records, unaligned meshes,
 * 0x10000 or more primitives, and any kind kindOf does not map. It gathers the guest ranges the
 * walk uses (mesh, near record, globals, texture table, slot indexes, scratchpad, slot records,
 * free and returned lists) into MeshDrawInputs. run then, per command, may reload the texture
 * page, and per primitive projects, culls and depth-tests it. A visible polygon is linked into an
 * ordering-table bucket; a rejected one gives its slot back.
 */
#include "game/render/RigidMeshDrawer.h"

#include <algorithm>
#include <array>

#include "game/render/MeshCpu.h"
#include "game/render/MeshPolygon.h"
#include "game/render/ResidentMesh.h"
#include "game/render/SlotPackets.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"

namespace vlm {
namespace {

constexpr std::uint32_t kScratchpadUsed = 0x100;
// The one texture entry whose pages sit 960 lines further.
constexpr std::uint32_t kShiftedTextureOffset = 64;
constexpr std::uint32_t kShiftedTexture = 960;
constexpr std::uint32_t kMaxPrimitives = 0x10000;
// The ordering depth the GTE gives saturates here.
constexpr std::uint32_t kMaxDepth = 0xFFFF;
// The quad corner this routine projects before the other three.
constexpr unsigned kLoneCorner = 1;

// Describes one polygon kind: whether it has four corners, whether it carries texture, and whether
// a quad's two triangle halves are tested for facing separately.
struct Kind {
    bool quad = false;
    bool textured = false;
    bool bothHalves = false;
};

// Kinds 0, 1 and 4 are textured with 12-byte records, and kinds 16, 17 and 20 are plain with
// 4-byte records. Kinds 4 and 20 are quads that face-test both halves.
std::optional<Kind> kindOf(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return Kind{true, true, false};
        case 1:
            return Kind{false, true, false};
        case 4:
            return Kind{true, true, true};
        case 16:
            return Kind{true, false, false};
        case 17:
            return Kind{false, false, false};
        case 20:
            return Kind{true, false, true};
        default:
            return std::nullopt;
    }
}

// Where the depth table keeps the bucket offset of ordering depth `z`.
std::uint32_t depthEntryOffset(std::uint32_t z) { return (z >> 1) & 0xFFFE; }

// One call's walk, with the few guest registers the drawer keeps.
class Walk {
public:
    Walk(const psx::present::EmitMemory& memory, const MeshDrawCall& call) : cpu_(memory), call_(call) {}

    // The near record is copied to the kNearLimit global first because inDepth reads it back from
    // there. v1 seeds the high cull bound. v0 stays 1 unless some polygon gets linked.
    MeshDrawResult run() {
        cpu_.sw(guest::kNearLimit, cpu_.lw(call_.a3 + kNearRecordOffset));
        depthTable_ = cpu_.lw(guest::kRigidDepthTable);
        far_ = cpu_.lw(guest::kRigidFarLimit);
        slotIndex_ = cpu_.lw(guest::kSlotIndexArray);
        pool0_ = cpu_.lw(guest::kPool0Base);
        vertices_ = call_.a0 + 4;
        cull_.words[CullRegisters::kHigh] = call_.v1;
        // The command list starts past the count word and the 8-byte vertices. For example, a
        // count of 10 puts it at a0 + 84.
        std::uint32_t command = call_.a0 + 4 + kVertexBytes * cpu_.lw(call_.a0);
        for (;;) {
            const std::int32_t op = cpu_.lh(command);
            const auto kind = static_cast<std::uint8_t>(op & 0x1F);
            // Only a non-negative opcode halfword reloads the texture page, and a negative one
            // keeps the page of the previous command. Texture entry offset 64 selects a texture
            // offset of 960, and every other offset selects 0.
            if (op >= 0) {
                const std::uint32_t offset = setTexturePage(cpu_.memory, op);
                cpu_.sw(guest::kTextureOffset, offset == kShiftedTextureOffset ? kShiftedTexture : 0);
            }
            std::uint32_t count = cpu_.lhu(command + 2);
            // The end test comes before kindOf, so kinds 24 and above end the walk and never reach
            // the fatal path.
            if (kind >= kEndKind) {
                return MeshDrawResult::of(v0_, cull_.words[CullRegisters::kHigh]);
            }
            const std::optional<Kind> shape = kindOf(kind);
            if (!shape) {
                keplin::fatal(channel::kMesh, "rigid mesh 0x{:08X} reached unported opcode {} at 0x{:08X}", call_.a0,
                              kind, command);
            }
            std::uint32_t primitive = command + 4;
            // The first primitive's corners are staged before the loop, and drawPrimitive stages
            // each following primitive's corners right after projecting its own.
            polygon::stageCorners(cpu_, vertices_, shape->quad, primitive);
            const std::uint32_t step = shape->textured ? 12 : 4;
            for (; count != 0; --count) {
                drawPrimitive(*shape, primitive, primitive + step);
                // Each primitive owns one halfword in the slot index array, and the cursor
                // advances whether or not the primitive is drawn.
                slotIndex_ += 2;
                primitive += step;
            }
            command = primitive;
        }
    }

private:
    // A positive slot index means the primitive already holds a slot. A rejected primitive that
    // holds one has its index cleared and the slot returned, while one with an index of zero or
    // below is left as it is.
    void drawPrimitive(const Kind& kind, std::uint32_t primitive, std::uint32_t next) {
        const PolygonCorners vertex = polygon::stagedCorners(cpu_, kind.quad);
        const PolygonCorners screen = polygon::project(cpu_, vertex, kind.quad, kLoneCorner);
        const std::int32_t owned = cpu_.lh(slotIndex_);
        polygon::stageCorners(cpu_, vertices_, kind.quad, next);
        if (visible(kind, screen) && inDepth(kind)) {
            draw(kind, primitive, vertex, screen, owned);
        } else if (owned > 0) {
            cpu_.sh(slotIndex_, 0);
            polygon::returnSlot(cpu_, static_cast<std::uint32_t>(owned));
        }
    }

    // Facing and screen tests in the guest's order; the depth command runs
    // where the guest runs it even for a polygon the columns reject.
    bool visible(const Kind& kind, const PolygonCorners& screen) {
        // A one-sided quad facing away is rejected before the row test. A triangle's facing is
        // tested only after the rows. A both-halves quad is rejected only when both halves face
        // away.
        std::int32_t firstHalf = 0;
        if (kind.quad) {
            firstHalf = polygon::facing(cpu_);
            if (!kind.bothHalves && firstHalf < 0) {
                return false;
            }
        }
        if (polygon::rowsOffScreen(cpu_, cull_, screen, kind.quad)) {
            return false;
        }
        if (!kind.quad && polygon::facing(cpu_) < 0) {
            return false;
        }
        if (kind.bothHalves && firstHalf < 0 && polygon::otherHalfFacing(cpu_, screen, kLoneCorner) < 0) {
            return false;
        }
        if (polygon::columnsOffScreen(cpu_, cull_, screen, kind.quad)) {
            // With a negative first difference, averageDepth still runs before the rejection, so
            // guest state matches the game's own path.
            if (MeshCpu::negative(cull_.words[CullRegisters::kFirst])) {
                polygon::averageDepth(cpu_, kind.quad);
            }
            return false;
        }
        return true;
    }

    // near is four times the near limit and is compared against the screen-z registers: SZ0..SZ3
    // for a quad, SZ1..SZ3 for a triangle. The polygon is rejected only when every corner is
    // nearer. For example, limit 50 gives 200, and z values 150, 190, 210, 100 pass. The far test
    // is a signed comparison of otz - far against 0.
    bool inDepth(const Kind& kind) {
        otz_ = polygon::averageDepth(cpu_, kind.quad);
        const std::int32_t near = 4 * static_cast<std::int32_t>(cpu_.lw(guest::kNearLimit));
        bool tooNear = true;
        for (unsigned r = kind.quad ? 0 : 1; r < 4; ++r) {
            tooNear = tooNear && static_cast<std::int32_t>(cpu_.gteRead(MeshCpu::kSz0 + r)) < near;
        }
        return !tooNear && static_cast<std::int32_t>(otz_ - far_) <= 0;
    }

    void draw(const Kind& kind, std::uint32_t primitive, const PolygonCorners& vertex, const PolygonCorners& screen,
              std::int32_t owned) {
        // Bit 0x1 marks a quad and bit 0x100 marks a textured packet.
        const PacketShape shape{(kind.quad ? 0x1u : 0u) | (kind.textured ? 0x100u : 0u)};
        auto index = static_cast<std::uint32_t>(owned);
        // A primitive without a slot takes a free one. Index 0 means none is left, and the polygon
        // is then skipped without touching v0. Only a newly taken slot is filled, while a slot
        // already owned keeps its contents and only gets fresh screen corners.
        if (owned <= 0) {
            index = polygon::takeFreeSlot(cpu_, slotIndex_).index;
            if (index == 0) {
                return;
            }
            fillNewSlot(cpu_.memory, shape, primitive, vertex, {index, pool0_});
        }
        v0_ = 0;
        // The bucket offset comes from the depth table. For example, otz 0x123 gives (0x123 >> 1)
        // & 0xFFFE = 0x90 bytes into the table.
        const std::uint32_t bucket = call_.a2 + cpu_.lhu(depthTable_ + depthEntryOffset(otz_));
        linkPacket(cpu_.memory, shape, slot::record(pool0_, index), bucket, polygon::packetCorners(screen, kind.quad));
    }

    MeshCpu cpu_;
    const MeshDrawCall& call_;
    CullRegisters cull_;
    std::uint32_t depthTable_ = 0;
    std::uint32_t far_ = 0;
    std::uint32_t slotIndex_ = 0;
    std::uint32_t pool0_ = 0;
    std::uint32_t vertices_ = 0;
    std::uint32_t otz_ = 0;
    // v0 starts at 1 and becomes 0 once any polygon is linked.
    std::uint32_t v0_ = 1;
};

bool aligned(std::uint32_t address, std::uint32_t alignment) { return address % alignment == 0; }

// The deepest ordering depth a drawn polygon can have: a polygon past the
// far limit is not drawn, compared as the guest does, signed.
std::uint32_t deepestDrawn(std::uint32_t far) {
    // The far limit is read as signed, so a negative value or one at or above 0xFFFF bounds the
    // depth at 0xFFFF. For example, far 0x2000 stays 0x2000, so entries reach offset 0x1000 and
    // the range spans 0x1002 bytes.
    const auto limit = static_cast<std::int32_t>(far);
    return limit >= 0 && static_cast<std::uint32_t>(limit) < kMaxDepth ? far : kMaxDepth;
}

// Whether the depth-table entries a drawn polygon can read lie in RAM, and
// every bucket they name in the ordering table at `table` too: the run loads
// and stores a word at the bucket.
bool bucketsInRam(const psx::present::EmitMemory& memory, std::uint32_t table) {
    // Every depth entry up to the deepest drawable depth is read. OR-ing the offsets checks that
    // all of them are multiples of 4, and the table range must cover the largest offset plus its
    // word.
    const std::uint32_t depthTable = memory.lw(guest::kRigidDepthTable);
    const MemoryRange entries{depthTable, depthEntryOffset(deepestDrawn(memory.lw(guest::kRigidFarLimit))) + 2};
    if (!usableRange(entries, 2)) {
        return false;
    }
    std::uint32_t deepest = 0;
    std::uint32_t offsets = 0;
    for (std::uint32_t entry = 0; entry < entries.size; entry += 2) {
        const std::uint32_t offset = memory.lhu(depthTable + entry);
        deepest = std::max(deepest, offset);
        offsets |= offset;
    }
    return aligned(offsets, 4) && usableRange({table, deepest + 4}, 4);
}

}  // namespace

MeshDrawResult RigidMeshDrawer::run(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    return Walk(memory, call).run();
}

std::optional<MeshDrawInputs> RigidMeshDrawer::plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    const std::optional<ResidentMeshStream> stream = walkResidentMesh(memory, call.a0);
    // The primitive cap and the alignment check on a0 are refusals on top of the decoding done by
    // walkResidentMesh.
    if (!stream || stream->layout.wideRecords || stream->primitives >= kMaxPrimitives || !aligned(call.a0, 4)) {
        return std::nullopt;
    }
    for (const ResidentMeshCommand& command : stream->commands) {
        if (!command.end && !kindOf(command.kind)) {
            return std::nullopt;
        }
    }
    const MemoryRange near{call.a3 + kNearRecordOffset, 4};
    const std::uint32_t pool0 = memory.lw(guest::kPool0Base);
    const std::uint32_t pool1 = memory.lw(guest::kPool1Base);
    // The slot index array holds one halfword per primitive.
    const MemoryRange indexes{memory.lw(guest::kSlotIndexArray), 2 * stream->primitives};
    if (!usableRange(near, 4) || !usableRange(indexes, 2) || !aligned(pool0, 4) || !aligned(pool1, 4) ||
        !bucketsInRam(memory, call.a2)) {
        return std::nullopt;
    }
    std::vector<MemoryRange> ranges{{call.a0, stream->end - call.a0},
                                    near,
                                    {guest::kRigidDepthTable, 4},
                                    {guest::kRigidFarLimit, 4},
                                    {guest::kSlotIndexArray, 4},
                                    {guest::kTextureTable, slot::kTextureTableBytes},
                                    indexes,
                                    {guest::kScratchpad, kScratchpadUsed}};
    std::uint32_t owning = 0;
    auto addRecord = [&](std::uint32_t base, std::uint32_t index) {
        const MemoryRange record{slot::record(base, index), slot::kRecordBytes};
        ranges.push_back(record);
        return guestRamRange(record.address, record.size);
    };
    // A positive index means the primitive already owns a slot, and only its pool0 record is added
    // because the walk relinks it without refilling it.
    for (std::uint32_t k = 0; k < stream->primitives; ++k) {
        const std::int32_t index = memory.lh(indexes.address + 2 * k);
        if (index > 0) {
            ++owning;
            if (!addRecord(pool0, static_cast<std::uint32_t>(index))) {
                return std::nullopt;
            }
        }
    }
    // empty is the most free slots the walk can take, and owning is the most slots it can return.
    // Each list range allows one halfword beyond that count.
    const std::uint32_t empty = stream->primitives - owning;
    const MemoryRange freeList{memory.lw(guest::kFreeCursor), 2 * empty + 2};
    const MemoryRange returned{memory.lw(guest::kReturnedCursor), 2 * owning + 2};
    if (!usableRange(freeList, 2) || !usableRange(returned, 2)) {
        return std::nullopt;
    }
    ranges.push_back(freeList);
    ranges.push_back(returned);
    // The free list is read until a zero index or empty entries. Each slot found adds both pool
    // records, since fillNewSlot writes the pool1 and pool0 copies.
    for (std::uint32_t e = 0; e < empty; ++e) {
        const std::uint32_t index = memory.lhu(freeList.address + 2 * e);
        if (index == 0) {
            break;
        }
        if (!addRecord(pool0, index) || !addRecord(pool1, index)) {
            return std::nullopt;
        }
    }
    // The inputs carry the merged ranges, the mesh's byte length up to past its end command, and
    // the primitive count.
    return MeshDrawInputs{unionOf(std::move(ranges)), {stream->end - call.a0, stream->primitives}, {}};
}

}  // namespace vlm
