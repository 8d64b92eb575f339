/*
 * Draws a static mesh by stepping through its command list on an emulated MeshCpu over the present
 * EmitMemory. run loads the call's registers and the guest globals. For each command it stages the
 * texture page and picks one of five handlers by the kind bits. Each primitive is projected and
 * tested for facing, rows, columns and depth. A hidden primitive gives back its slot; a drawn one
 * gets a slot packet that is relevelled, subdivided and pushed onto its ordering bucket. A result
 * comes only on reaching an end kind; an unhandled kind, a zero count or a stop gives nullopt.
 */
#include "game/render/StaticMeshDrawer.h"

#include <array>

#include "game/render/MeshCpu.h"
#include "game/render/MeshPolygon.h"
#include "game/render/MeshSubdividers.h"
#include "game/render/ResidentMesh.h"
#include "game/render/SlotPackets.h"
#include "game/render/SlotRelease.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
namespace {

// Bit k is set when kind k is handled, which covers kinds 0, 1, 2, 4, 5, 6, 16, 17, 20 and 21.
constexpr std::uint32_t kHandledKinds = 0x330077;
constexpr std::uint32_t kKindLimit = 22;

constexpr std::uint32_t kSmallTextureEntries = 64;  // table offsets of entries 0 to 3
// The quad corner this routine projects before the other three.
constexpr unsigned kLoneCorner = 2;

constexpr std::uint32_t kLevel1From = 3073;
constexpr std::uint32_t kLevel2From = 4225;

using Subdivide = void (*)(MeshCpu&);

// A handler's shape word carries, beside the packet's shape, whether the
// polygon is drawn whichever way it faces.
constexpr std::uint32_t kNoCull = 0x10000;
constexpr std::uint32_t kQuad = PacketShape::kQuad;
constexpr std::uint32_t kTextured = PacketShape::kTextured;

struct Handler {
    PacketShape shape;
    std::array<std::uint32_t, 3> sites{};  // subdivide, release after subdivide, release when culled
    Subdivide subdivide = nullptr;

    bool noCull() const { return (shape.word & kNoCull) != 0; }
    PacketKind kind() const { return shape.textured() ? PacketKind::textured : PacketKind::plain; }
};

constexpr Handler kTexturedQuad{
    .shape = {kTextured | kQuad}, .sites = {0x80014C8C, 0x80014CAC, 0x80014D28}, .subdivide = subdivideQuadTextured};
constexpr Handler kTexturedTriangle{
    .shape = {kTextured}, .sites = {0x800142A8, 0x800142C8, 0x80014340}, .subdivide = subdivideTriangleTextured};
constexpr Handler kTexturedQuadNoCull{.shape = {kNoCull | kTextured | kQuad},
                                      .sites = {0x80014788, 0x800147A8, 0x80014824},
                                      .subdivide = subdivideQuadTextured};
constexpr Handler kPlainQuad{
    .shape = {kQuad}, .sites = {0x80010808, 0x80010828, 0x800108A4}, .subdivide = subdivideQuadPlain};
constexpr Handler kPlainTriangle{
    .shape = {0}, .sites = {0x80010EE0, 0x80010F00, 0x80010F78}, .subdivide = subdivideTrianglePlain};

const Handler& handlerOf(std::uint32_t kind) {
    // Masking with 0x13 folds kinds 4 to 6 onto 0 to 2 and kinds 20 and 21 onto 16 and 17; 17
    // falls to the default plain triangle.
    switch (kind & 0x13) {
        case 0:
            return kTexturedQuad;
        case 1:
            return kTexturedTriangle;
        case 2:
            return kTexturedQuadNoCull;
        case 16:
            return kPlainQuad;
        default:
            return kPlainTriangle;
    }
}

// Offsets below 3073 take level 0, those below 4225 take level 1, and the rest take level 2, all
// compared as signed.
std::uint32_t levelOf(std::uint32_t offset) {
    const auto r = static_cast<std::int32_t>(offset);
    return r < static_cast<std::int32_t>(kLevel1From) ? 0 : r < static_cast<std::int32_t>(kLevel2From) ? 1 : 2;
}

std::uint32_t atLevel(std::uint32_t uv, std::uint32_t level) {
    // Level 1 halves each u and v byte and level 2 quarters it; the masks keep bits from crossing
    // into the neighbouring byte. For example, 0x4020 at level 1 becomes 0x2010.
    return level == 0 ? uv : level == 1 ? (uv & 0xFEFE) >> 1 : (uv & 0xFCFC) >> 2;
}

class Walk {
public:
    Walk(const psx::present::EmitMemory& memory, const MeshDrawCall& call) : cpu_(memory), call_(call) {}

    std::optional<MeshDrawResult> run() {
        cpu_.r(MeshCpu::kV1) = call_.v1;
        cpu_.r(MeshCpu::kRecord) = call_.a3;
        cpu_.r(MeshCpu::kMesh) = call_.a0;
        // Both limits scale with a1; for example, a1 = 100 gives a threshold of 800 and a quarter
        // limit of 1900.
        cpu_.r(MeshCpu::kThreshold) = call_.a1 * 8;
        cpu_.r(MeshCpu::kQuarterLimit) = call_.a1 * 4 + 1500;
        cpu_.r(MeshCpu::kS6) = call_.s6;
        cpu_.sw(guest::kNearLimit, cpu_.lw(call_.a3 + kNearRecordOffset));
        const auto header = static_cast<std::int32_t>(cpu_.lw(call_.a0));
        vertices_ = call_.a0 + 4;
        // Commands begin after header-count vertices of kVertexBytes each.
        std::uint32_t command = vertices_ + kVertexBytes * static_cast<std::uint32_t>(header);
        cpu_.sw(guest::kResultWord, 1);
        cpu_.sw(guest::kCallReturn, call_.ra);
        cpu_.r(MeshCpu::kDepthColumn) = cpu_.lw(guest::kStaticDepthTable) + 4 * call_.a2;
        slotIndex_ = cpu_.lw(guest::kSlotIndexArray);
        far_ = cpu_.lw(guest::kStaticFarLimit);
        cpu_.r(MeshCpu::kOrderingBase) = cpu_.lw(guest::kOrderingTable);
        cpu_.r(MeshCpu::kPool0) = cpu_.lw(guest::kPool0Base);
        freeCursor_ = cpu_.lw(guest::kFreeCursor) + 2;
        // The guest globals above are written even when the count is below 1, which returns no
        // result.
        if (header < 1) {
            return std::nullopt;
        }
        for (;;) {
            const std::int32_t op = cpu_.lh(command);
            // A negative op skips page staging and keeps the previous small-texture flag.
            if (op >= 0) {
                const std::uint32_t offset = setTexturePage(cpu_.memory, op);
                cpu_.sh(guest::kSmallTexture, offset < kSmallTextureEntries ? 1 : 0);
            }
            cpu_.r(MeshCpu::kPrimitives) = cpu_.lhu(command + 2);
            // The low five bits of the op select the kind.
            const std::uint32_t kind = static_cast<std::uint32_t>(op) & 0x1F;
            if (kind >= kEndKind) {
                return MeshDrawResult::of(cpu_.lw(guest::kResultWord), cpu_.r(MeshCpu::kV1));
            }
            if (!StaticMeshDrawer::handles(kind)) {
                return std::nullopt;
            }
            // The guest's loop tests its count after the first primitive:
            // a count of 0 would go round 2^32 times.
            if (cpu_.r(MeshCpu::kPrimitives) == 0) {
                return std::nullopt;
            }
            const Handler& handler = handlerOf(kind);
            std::uint32_t primitive = command + 4;
            // The first primitive's corners are staged before the loop. Each drawPrimitive reads
            // its own corners and then stages the next primitive's, so staging always runs one
            // primitive ahead.
            polygon::stageCorners(cpu_, vertices_, handler.shape.quad(), primitive);
            // Textured primitives take 12 bytes and plain ones take 4.
            const std::uint32_t step = handler.shape.textured() ? 12 : 4;
            do {
                drawPrimitive(handler, primitive, primitive + step);
                if (cpu_.stop) {
                    return std::nullopt;
                }
                // The slot index array has one halfword per primitive, whether or not it was
                // drawn.
                slotIndex_ += 2;
                primitive += step;
            } while (cpu_.r(MeshCpu::kPrimitives) != 0);
            // The next command begins right after the last primitive.
            command = primitive;
        }
    }

private:
    void drawPrimitive(const Handler& handler, std::uint32_t primitive, std::uint32_t next) {
        const bool quad = handler.shape.quad();
        const PolygonCorners vertex = polygon::stagedCorners(cpu_, quad);
        const PolygonCorners screen = polygon::project(cpu_, vertex, quad, kLoneCorner);
        --cpu_.r(MeshCpu::kPrimitives);
        const std::uint32_t owned = cpu_.lhu(slotIndex_);
        polygon::stageCorners(cpu_, vertices_, quad, next);
        if (quad) {
            // Quads store corners 2 and 3 in the split frame here, corner 1 after the visibility
            // test and corner 0 after the near test; triangles store all three at once.
            cpu_.sw(guest::kSplitFrame + 8, vertex[2]);
            cpu_.sw(guest::kSplitFrame + 12, vertex[3]);
        } else {
            for (unsigned i = 0; i < 3; ++i) {
                cpu_.sw(guest::kSplitFrame + 4 * i, vertex[i]);
            }
        }
        const bool shown = visible(handler, screen);
        if (shown && quad) {
            cpu_.sw(guest::kSplitFrame + 4, vertex[1]);
        }
        // Triangles pass 0 because inDepth stores corner 0 only for quads.
        const bool drawn = shown && inDepth(handler, quad ? vertex[0] : 0);
        if (!drawn) {
            // A hidden polygon that owns a slot gives it back, clears its index, and releases any
            // subtree below it.
            if (owned >= 1) {
                giveBack(handler, owned);
            }
            return;
        }
        draw(handler, primitive, vertex, screen, owned);
    }

    bool visible(const Handler& handler, const PolygonCorners& screen) {
        const bool quad = handler.shape.quad();
        // A quad is culled as facing away only when both halves face away, and never if the
        // handler draws both faces.
        if (quad && !handler.noCull() && polygon::facing(cpu_) < 0 &&
            polygon::otherHalfFacing(cpu_, screen, kLoneCorner) >= 0) {
            return false;
        }
        const bool rows = polygon::rowsOffScreen(cpu_, cull_, screen, quad);
        // v1 takes the cull's high word after each screen test, matching the guest's register
        // state.
        cpu_.r(MeshCpu::kV1) = cull_.words[CullRegisters::kHigh];
        if (rows) {
            return false;
        }
        if (!quad && polygon::facing(cpu_) < 0) {
            return false;
        }
        const bool columns = polygon::columnsOffScreen(cpu_, cull_, screen, quad);
        cpu_.r(MeshCpu::kV1) = cull_.words[CullRegisters::kHigh];
        if (!columns) {
            return true;
        }
        // Off screen in columns, the depth average still runs for triangles and no-cull quads when
        // the first cull word is negative.
        if (MeshCpu::negative(cull_.words[CullRegisters::kFirst]) && (!quad || handler.noCull())) {
            polygon::averageDepth(cpu_, quad);
        }
        return false;
    }

    // A quad's corner 0 joins the split frame once the near test passes.
    bool inDepth(const Handler& handler, std::uint32_t corner0) {
        const bool quad = handler.shape.quad();
        z_ = polygon::averageDepth(cpu_, quad);
        // The compare against the near limit, copied from the call's record, is signed.
        if (static_cast<std::int32_t>(z_) < static_cast<std::int32_t>(cpu_.lw(guest::kNearLimit))) {
            return false;
        }
        if (quad) {
            cpu_.sw(guest::kSplitFrame, corner0);
        }
        // Both depths are scaled by 4; quads compare them signed and triangles unsigned.
        const std::uint32_t z4 = 4 * z_, far4 = 4 * far_;
        return quad ? static_cast<std::int32_t>(z4) < static_cast<std::int32_t>(far4) : z4 < far4;
    }

    void giveBack(const Handler& handler, std::uint32_t owned) {
        polygon::returnSlot(cpu_, owned);
        cpu_.sh(slotIndex_, 0);
        const std::uint32_t record = slot::record(cpu_.r(MeshCpu::kPool0), owned);
        if (cpu_.lbu(record + slot::kSplitMarker) == 0) {
            return;
        }
        cpu_.r(MeshCpu::kRecord) = record;
        cpu_.r(MeshCpu::kReturn) = handler.sites[2];
        releaseSubtree(cpu_, handler.kind());
    }

    void draw(const Handler& handler, std::uint32_t primitive, const PolygonCorners& vertex,
              const PolygonCorners& screen, std::uint32_t owned) {
        std::uint32_t index = owned;
        // A polygon without a slot takes one from the free list. A zero index means none is left,
        // and the polygon is skipped; a new slot's packet is written in both pools.
        if (index == 0) {
            const polygon::FreeSlot taken = polygon::takeFreeSlot(cpu_, slotIndex_);
            freeCursor_ = taken.nextCursor;
            index = taken.index;
            if (index == 0) {
                return;
            }
            fillNewSlot(cpu_.memory, handler.shape, primitive, vertex, {index, cpu_.r(MeshCpu::kPool0)});
            leaveTextureScratch(handler, vertex);
        }
        // Drawing clears the level-changed flag and the result word; relevel can set the flag
        // again, and adoptChildren reads it when choosing whether to rewrite children.
        cpu_.sb(guest::kLevelChanged, 0);
        cpu_.sw(guest::kResultWord, 0);
        // z indexes the depth column at 4 bytes per depth; its halfword is the bucket offset, and
        // it also chooses the texture level.
        const std::uint32_t offset = cpu_.lhu(cpu_.r(MeshCpu::kDepthColumn) + 4 * z_);
        const std::uint32_t bucket = cpu_.r(MeshCpu::kOrderingBase) + offset;
        const std::uint32_t packet = slot::record(cpu_.r(MeshCpu::kPool0), index);
        cpu_.r(MeshCpu::kRecord) = packet;
        if (handler.shape.textured() && cpu_.lhu(guest::kSmallTexture) != 0 &&
            !relevel(handler, primitive, packet, offset)) {
            return;
        }
        // A free cursor that is not negative stops the whole walk.
        if (!MeshCpu::negative(freeCursor_)) {
            cpu_.stop = true;
            return;
        }
        for (unsigned i = 0; i < polygon::cornerCount(handler.shape.quad()); ++i) {
            cpu_.r(MeshCpu::kScreens + i) = screen[i];
        }
        // Subdivision runs on the fixed scratchpad split frame, with the handler's first site as
        // its return.
        cpu_.r(MeshCpu::kFrame) = guest::kSplitFrame;
        cpu_.r(MeshCpu::kReturn) = handler.sites[0];
        handler.subdivide(cpu_);
        // A stop or a nonzero result returns without linking the parent packet.
        if (cpu_.stop || cpu_.r(MeshCpu::kResult) != 0) {
            return;
        }
        // If the packet is still marked after subdividing, its children are released and the
        // parent is linked whole. The return, stack and record registers are restored around that
        // release.
        if (cpu_.lbu(packet + slot::kSplitMarker) != 0) {
            const std::uint32_t ret = cpu_.r(MeshCpu::kReturn);
            const std::uint32_t stack = cpu_.r(MeshCpu::kStack);
            cpu_.r(MeshCpu::kReturn) = handler.sites[1];
            releaseSubtree(cpu_, handler.kind());
            cpu_.r(MeshCpu::kReturn) = ret;
            cpu_.r(MeshCpu::kStack) = stack;
            cpu_.r(MeshCpu::kRecord) = packet;
        }
        linkPacket(cpu_.memory, handler.shape, packet, bucket, polygon::packetCorners(screen, handler.shape.quad()));
    }

    // The register the guest's slot filling leaves behind, which later
    // release frames spill.
    void leaveTextureScratch(const Handler& handler, const PolygonCorners& vertex) {
        if (handler.shape.textured()) {
            cpu_.r(MeshCpu::kTextureScratch) = cpu_.lw(guest::kPageWord);
            return;
        }
        // Plain polygons repack the halfword at +6 of the last corner's vertex. For example, c =
        // 0x7FFF gives 0xF8F8, and a quad also ORs in c << 19.
        const std::uint32_t c = cpu_.lhu(vertex[handler.shape.quad() ? 3 : 2] + 6);
        const std::uint32_t greenRed = ((c << 6) & 0xF800) | ((c >> 7) & 0xF8);
        cpu_.r(MeshCpu::kTextureScratch) = handler.shape.quad() ? greenRed | c << 19 : greenRed;
    }

    // False when the walk stops.
    bool relevel(const Handler& handler, std::uint32_t primitive, std::uint32_t packet, std::uint32_t offset) {
        if (handler.shape.quad()) {
            // For quads the level follows the bucket offset, and an unchanged level leaves the
            // packet as it is.
            const std::uint32_t level = levelOf(offset);
            if (level == cpu_.lbu(packet + slot::kTextureLevel)) {
                return true;
            }
            const std::array<std::uint32_t, 4> at{12, 24, 48, 36};  // mesh corners 2 and 3 trade places
            for (unsigned i = 0; i < 4; ++i) {
                // The four uv halfwords of the primitive are rescaled to the level before they are
                // stored.
                cpu_.sh(packet + at[i], atLevel(cpu_.lhu(primitive + 4 + 2 * i), level));
            }
            cpu_.sb(packet + slot::kTextureLevel, level);
            cpu_.sb(guest::kLevelChanged, 1);
            return true;
        }
        // Triangles always restore full-size uv at level 0, after the same free-cursor stop check.
        if (!MeshCpu::negative(freeCursor_)) {
            cpu_.stop = true;
            return false;
        }
        for (unsigned i = 0; i < 3; ++i) {
            // A triangle's uv halfwords from primitive + 6 go to packet bytes 12, 24 and 36.
            cpu_.sh(packet + 12 * (i + 1), cpu_.lhu(primitive + 6 + 2 * i));
        }
        cpu_.sb(packet + slot::kTextureLevel, 0);
        cpu_.sb(guest::kLevelChanged, 1);
        return true;
    }

    MeshCpu cpu_;
    const MeshDrawCall& call_;
    CullRegisters cull_;
    std::uint32_t vertices_ = 0;
    std::uint32_t slotIndex_ = 0;
    std::uint32_t far_ = 0;
    std::uint32_t z_ = 0;
    std::uint32_t freeCursor_ = 0;
};

}  // namespace

// Kinds of 22 and above are never handled.
bool StaticMeshDrawer::handles(std::uint32_t kind) { return kind < kKindLimit && ((kHandledKinds >> kind) & 1) != 0; }

std::uint32_t StaticMeshDrawer::orderingTable(const psx::present::EmitMemory& memory) {
    return memory.lw(guest::kOrderingTable);
}

std::optional<MeshDrawResult> StaticMeshDrawer::run(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    // Each call builds a fresh Walk, so no registers or cursors carry over from one mesh to the
    // next.
    return Walk(memory, call).run();
}

}  // namespace vlm
