/*
 * Holds the bookkeeping that the quad and triangle split ports share. Each nesting level works on
 * a 144-byte scratchpad frame addressed by the frame register, which holds corner depths, screen
 * words, six spilled registers, and a two-axis screen mask at byte 100. A drawer saves its frame,
 * then calls settleChildren to take or reuse four child slots and choose fan or quarters. It then
 * handles each band or quarter through band, cullQuarter, releaseWhole or subdivideChild, and
 * calls leave to restore the spilled registers. Child packets are pushed onto ordering-table
 * buckets, and subtrees are freed through releaseSubtree with the guest return site of each call.
 */
#include "game/render/SplitEngine.h"

#include "game/render/SlotPackets.h"
#include "game/runtime/guest_addresses.h"
#include "game/widescreen/ResidentWidescreenCull.h"

namespace vlm {
namespace {

// Row words at or above this value, compared as unsigned so negative rows fall here too, count as
// off screen.
constexpr std::uint32_t kOffscreenRow = 0xF00000;
constexpr std::uint32_t kChildWords = 8;
// Bit 3 of the packet's command byte is set for quads; band flips it when a child changes shape.
constexpr std::uint32_t kQuadBit = 0x08;
constexpr std::uint32_t kCommandByte = 7;
// The owner's registers each frame keeps while it splits.
constexpr std::array<unsigned, 6> kSpilled{4, 5, 17, 19, 22, 23};
// Byte offset within the frame where the six spilled registers are stored, one word each.
constexpr std::uint32_t kSpill = 16;
// Slots that hold children 0..3 while a quarter is subdivided.
constexpr std::array<unsigned, 4> kChildKeep{17, 19, 22, 23};

// Sign-extends the low halfword, where a screen word keeps its x.
std::int32_t signedX(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }

}  // namespace

// The full corner mask is 15 for a quad and 7 for a triangle; a result below it chooses a fan.
SplitEngine::SplitEngine(MeshCpu& cpu, const SplitFormat& format, std::span<const SplitPoint> points, unsigned corners)
    : format_(format), cpu_(cpu), points_(points), corners_(corners), fullMask_(corners == 4 ? 15 : 7) {}

// The corner depths are the GTE's screen depths of the corners, which both
// the drawer and a parent split leave in SZ0..SZ3.
void SplitEngine::saveFrame() {
    const std::uint32_t f = frame();
    // Maps each frame corner to the SZ register holding its depth; quad corner 0 takes SZ3, corner
    // 2 takes SZ0, and so on.
    static constexpr std::array<unsigned, 4> kQuadDepths{3, 2, 0, 1};
    static constexpr std::array<unsigned, 4> kTriangleDepths{3, 2, 1, 0};
    for (unsigned i = 0; i < corners_; ++i) {
        const unsigned sz = corners_ == 4 ? kQuadDepths[i] : kTriangleDepths[i];
        // The depth also stays in the child register, matching the register state the guest
        // leaves.
        cpu_.r(MeshCpu::kChildren + i) = cpu_.gteRead(MeshCpu::kSz0 + sz);
        cpu_.sh(f + points_[i].depth, cpu_.r(MeshCpu::kChildren + i));
        cpu_.sw(f + points_[i].screen, cpu_.r(MeshCpu::kScreens + i));
    }
    for (unsigned i = 0; i < kSpilled.size(); ++i) {
        cpu_.sw(f + kSpill + 4 * i, cpu_.r(kSpilled[i]));
    }
}

void SplitEngine::leave() {
    const std::uint32_t f = frame();
    for (unsigned i = 0; i < kSpilled.size(); ++i) {
        cpu_.r(kSpilled[i]) = cpu_.lw(f + kSpill + 4 * i);
    }
}

// Bit 0 is set when the centre's row is on screen, and bit 1 when its x lies in the drawn columns
// [first, end); a value of 3 needs no per-point test.
std::uint32_t SplitEngine::shownAxes(ScreenCentre centre) const {
    const ResidentWidescreenCull::Columns columns = ResidentWidescreenCull::drawnColumns(cpu_.memory.core);
    const std::int32_t x = signedX(centre.column);
    const std::uint32_t row = centre.row < kOffscreenRow ? 1 : 0;
    const std::uint32_t column = x >= columns.first && x < columns.end ? 2 : 0;
    return row | column;
}

void SplitEngine::storeScreenMask(ScreenCentre centre, std::span<const std::uint32_t> values) {
    const std::uint32_t shown = shownAxes(centre);
    // When the centre is already within the columns, 0xFF00 marks every point as in range on that
    // axis.
    std::uint32_t columnBits = 0xFF00;
    if ((shown & 2) == 0) {
        const ResidentWidescreenCull::Columns columns = ResidentWidescreenCull::drawnColumns(cpu_.memory.core);
        // Each point shifts in one bit, set when it lies on the drawn side of the edge the centre
        // is beyond; earlier values end in higher bits. For example, a centre left of first with
        // points at first - 5 and first + 3 gives bits 01.
        const bool left = signedX(centre.column) < columns.first;
        columnBits = 0;
        for (const std::uint32_t value : values) {
            const std::int32_t x = signedX(value);
            columnBits = columnBits << 1 | (left ? x >= columns.first : x < columns.end);
        }
        columnBits <<= 8;
    }
    std::uint32_t rowBits = 0xFF;
    if ((shown & 1) == 0) {
        // A negative centre row means it is above the screen; each point then passes if its row is
        // not negative, and otherwise passes if it is below kOffscreenRow, compared as signed.
        const bool above = static_cast<std::int32_t>(centre.row) < 0;
        rowBits = 0;
        for (const std::uint32_t value : values) {
            const auto word = static_cast<std::int32_t>(value);
            rowBits = rowBits << 1 | (above ? word >= 0 : word < static_cast<std::int32_t>(kOffscreenRow));
        }
    }
    // The low byte holds the row bits and the next byte the column bits.
    cpu_.sw(frame() + kScreenMask, columnBits | rowBits);
}

bool SplitEngine::visible(std::uint32_t mask) const {
    const std::uint32_t screen = cpu_.lw(cpu_.r(MeshCpu::kFrame) + kScreenMask);
    // A mask is visible only when at least one of its points is in range on both axes.
    return (screen & mask) != 0 && ((screen >> 8) & mask) != 0;
}

std::uint32_t SplitEngine::depth(unsigned point) const {
    const SplitPoint& p = points_[point];
    const std::uint32_t f = cpu_.r(MeshCpu::kFrame);
    // Corners keep a sign-extended halfword depth, while midpoints and the centre keep a full
    // word.
    return p.corner ? static_cast<std::uint32_t>(cpu_.lh(f + p.depth)) : cpu_.lw(f + p.depth);
}

std::uint32_t SplitEngine::vertexOf(unsigned point) const {
    const SplitPoint& p = points_[point];
    const std::uint32_t f = cpu_.r(MeshCpu::kFrame);
    // A corner's frame slot holds a vertex pointer; other points keep their vertex data in the
    // frame itself, so the slot's address is returned.
    return p.corner ? cpu_.lw(f + p.vertex) : f + p.vertex;
}

std::uint32_t SplitEngine::screenOf(unsigned point) const {
    return cpu_.lw(cpu_.r(MeshCpu::kFrame) + points_[point].screen);
}

bool SplitEngine::settleChildren() {
    const std::uint32_t record = cpu_.r(MeshCpu::kRecord);
    const std::uint32_t pool1 = cpu_.lw(guest::kPool1Base);
    // A marked record already has children from an earlier frame, so these are reused.
    if (cpu_.lbu(record + slot::kSplitMarker) != 0) {
        adoptChildren();
        return true;
    }
    const std::uint32_t cursor = cpu_.lw(guest::kFreeCursor);
    std::array<std::uint32_t, 4> indexes{};
    for (unsigned i = 0; i < 4; ++i) {
        indexes[i] = cpu_.lhu(cursor + 2 * i);
        // A zero index means the free list has run out; this returns before writing anything, so
        // the cursor stays where it was.
        if (indexes[i] == 0) {
            return false;
        }
    }
    cpu_.sw(record + kChildWords, indexes[0] | indexes[1] << 16);
    cpu_.sw(record + secondChildOffset(), indexes[2] | indexes[3] << 16);
    cpu_.sw(guest::kFreeCursor, cursor + 8);
    // A result below the full mask chooses the fan layout with marker 2; otherwise quarters are
    // chosen with marker 1.
    fan_ = cpu_.r(MeshCpu::kResult) < fullMask_;
    const std::uint32_t marker = fan_ ? 2 : 1;
    const std::uint32_t pool0 = cpu_.r(MeshCpu::kPool0);
    cpu_.sb(record + slot::kSplitMarker, marker);
    // Pool 1 gets the negated marker as a byte (0x100 - 1 = 0xFF, read as -1), which tells
    // adoption and release to read the child words from pool 1.
    cpu_.sb(pool1 + (record - pool0) + slot::kSplitMarker, 0x100 - marker);
    std::array<std::uint32_t, 4> children0{};
    std::array<std::uint32_t, 4> children1{};
    for (unsigned i = 0; i < 4; ++i) {
        children0[i] = slot::record(pool0, indexes[i]);
        children1[i] = slot::record(pool1, indexes[i]);
        child(i) = children0[i];
        // The halfword at byte 38 covers both the texture level and the split marker, so each new
        // child starts at level 0 and unsplit.
        cpu_.sh(children0[i] + slot::kBookkeeping, 0);
        cpu_.sh(children1[i] + slot::kBookkeeping, 0);
    }
    splitAttributes(fan_ ? SplitLayout::fan : SplitLayout::quarters, SplitOrigin::fresh, record, children0, children1);
    return true;
}

void SplitEngine::adoptChildren() {
    const std::uint32_t record = cpu_.r(MeshCpu::kRecord);
    const std::uint32_t pool0 = cpu_.r(MeshCpu::kPool0);
    std::int32_t marker = cpu_.lb(record + slot::kSplitMarker);
    // With a negative marker, the current child words live in pool 1; they are copied into pool 0
    // and the marker is made positive.
    if (marker < 0) {
        const std::uint32_t holder = cpu_.lw(guest::kPool1Base) + (record - pool0);
        cpu_.sw(record + kChildWords, cpu_.lw(holder + kChildWords));
        cpu_.sw(record + secondChildOffset(), cpu_.lw(holder + secondChildOffset()));
        marker = -marker;
        cpu_.sb(record + slot::kSplitMarker, static_cast<std::uint32_t>(marker));
    }
    const std::uint32_t first = cpu_.lw(record + kChildWords);
    const std::uint32_t second = cpu_.lw(record + secondChildOffset());
    const std::array<std::uint32_t, 4> indexes{first & 0x7FFF, first >> 16, second & 0x7FFF, second >> 16};
    std::array<std::uint32_t, 4> children0{};
    for (unsigned i = 0; i < 4; ++i) {
        children0[i] = slot::record(pool0, indexes[i]);
        child(i) = children0[i];
    }
    fan_ = cpu_.r(MeshCpu::kResult) < fullMask_;
    const std::int32_t wanted = fan_ ? 2 : 1;
    // If the layout is unchanged and no texture level changed, the child packets already match, so
    // their attributes are not rewritten.
    if (marker == wanted && cpu_.lb(guest::kLevelChanged) <= 0) {
        return;
    }
    cpu_.sb(record + slot::kSplitMarker, static_cast<std::uint32_t>(wanted));
    splitAttributes(fan_ ? SplitLayout::fan : SplitLayout::quarters, SplitOrigin::adopted, record, children0, {});
}

void SplitEngine::band(unsigned i, const Band& band) {
    if (!visible(band.mask)) {
        return;
    }
    std::uint32_t sum = depth(band.points[0]) + depth(band.points[1]) + depth(band.points[2]);
    // Only a child that was itself split has a subtree to release before it is drawn as a band.
    releaseMarked(i, format_.bandSites[i]);
    sum += depth(band.points[3]);
    const std::uint32_t packet = child(i);
    // The band's edge bit in the result register decides quad or triangle. If the command byte
    // disagrees, its quad bit is flipped and the last two corners are swapped so the corner order
    // fits the new shape.
    const bool quad = (cpu_.r(MeshCpu::kResult) & band.edgeBit) != 0;
    const std::uint32_t command = cpu_.lbu(packet + kCommandByte);
    if (((command & kQuadBit) != 0) != quad) {
        cpu_.sb(packet + kCommandByte, command ^ kQuadBit);
        swapLastCorners(packet);
    }
    // The four depths summed, shifted right by 2 and aligned to 4 give the depth-table entry; for
    // example, depths 100, 120, 140 and 160 sum to 520, giving 130 & 0xFFFC = 128.
    const ChildLink linked{packet, ((sum >> 2) & 0xFFFC) + cpu_.r(MeshCpu::kDepthColumn)};
    if (quad) {
        link(linked, format_.quadTag, band.quadForm);
    } else {
        link(linked, format_.triangleTag, band.triangleForm);
    }
}

void SplitEngine::releaseMarked(unsigned i, std::uint32_t site) {
    if (cpu_.lbu(child(i) + slot::kSplitMarker) == 0) {
        return;
    }
    // release leaves the return register at the site, so both registers are put back for the
    // caller.
    const std::uint32_t ret = cpu_.r(MeshCpu::kReturn);
    const std::uint32_t result = cpu_.r(MeshCpu::kResult);
    release(child(i), site);
    cpu_.r(MeshCpu::kReturn) = ret;
    cpu_.r(MeshCpu::kResult) = result;
}

void SplitEngine::cullQuarter(unsigned i) { releaseMarked(i, format_.cullQuarterSites[i]); }

void SplitEngine::releaseWhole(unsigned i) { releaseMarked(i, format_.releaseWholeSites[i]); }

// Index 3 is the fourth child, which a triangle fan leaves unused.
void SplitEngine::releaseSpare() { releaseMarked(3, format_.spareSite); }

bool SplitEngine::subdivideChild(unsigned i, std::span<const std::uint8_t> points) {
    std::array<std::uint32_t, 4> children{};
    for (unsigned c = 0; c < 4; ++c) {
        children[c] = cpu_.r(MeshCpu::kChildren + c);
        // The nested subdivider reuses the child registers for its points, so the four children
        // are parked in the keep slots and restored afterwards.
        cpu_.r(kChildKeep[c]) = children[c];
    }
    cpu_.r(MeshCpu::kRecord) = children[i];
    for (unsigned p = 0; p < points.size(); ++p) {
        cpu_.r(MeshCpu::kChildren + p) = vertexOf(points[p]);
        cpu_.r(MeshCpu::kScreens + p) = screenOf(points[p]);
    }
    // The nested level works one frame further on, 144 bytes up, and gets its points' vertex words
    // at the start of that frame.
    cpu_.r(MeshCpu::kFrame) += kFrameBytes;
    for (unsigned p = 0; p < points.size(); ++p) {
        cpu_.sw(frame() + 4 * p, cpu_.r(MeshCpu::kChildren + p));
    }
    cpu_.r(MeshCpu::kReturn) = format_.subdivideSites[i];
    format_.subdivide(cpu_);
    cpu_.r(MeshCpu::kFrame) -= kFrameBytes;
    for (unsigned c = 0; c < 4; ++c) {
        cpu_.r(MeshCpu::kChildren + c) = cpu_.r(kChildKeep[c]);
    }
    // Returns true when the nested subdivider left a nonzero result.
    return cpu_.r(MeshCpu::kResult) != 0;
}

void SplitEngine::link(ChildLink child, std::uint32_t tag, std::span<const std::uint8_t> points) {
    // The child's depth-table entry gives a halfword offset into the ordering table. The packet is
    // pushed at the head of that bucket, and its own first word becomes the tag added to the old
    // head.
    const std::uint32_t bucket = cpu_.r(MeshCpu::kOrderingBase) + cpu_.lhu(child.entry);
    const std::uint32_t old = cpu_.lw(bucket);
    cpu_.sw(bucket, child.packet & 0xFFFFFF);
    cpu_.sw(child.packet, tag + old);
    for (unsigned i = 0; i < points.size(); ++i) {
        // Screen words go to the corners' slots, starting at byte 8 and spaced one stride apart.
        cpu_.sw(child.packet + 8 + i * format_.stride, screenOf(points[i]));
    }
}

void SplitEngine::release(std::uint32_t node, std::uint32_t site) {
    cpu_.r(MeshCpu::kRecord) = node;
    cpu_.r(MeshCpu::kReturn) = site;
    releaseSubtree(cpu_, format_.kind);
}

void SplitEngine::swapLastCorners(std::uint32_t packet) {
    const std::uint32_t s = format_.stride;
    // Corners 2 and 3 trade their words at 4 + 2s and 4 + 3s; textured packets also trade the
    // halfwords at 12 + 2s and 12 + 3s, which is 36 and 48 when s is 12.
    const std::uint32_t a = cpu_.lw(packet + 4 + 2 * s);
    cpu_.sw(packet + 4 + 2 * s, cpu_.lw(packet + 4 + 3 * s));
    cpu_.sw(packet + 4 + 3 * s, a);
    if (!format_.textured()) {
        return;
    }
    const std::uint32_t uv = cpu_.lhu(packet + 12 + 2 * s);
    cpu_.sh(packet + 12 + 2 * s, cpu_.lhu(packet + 12 + 3 * s));
    cpu_.sh(packet + 12 + 3 * s, uv);
}

}  // namespace vlm
