/*
 * Plans one static-mesh draw call by listing every guest memory range the drawer may touch, then
 * checking that list with a dry run. Gather walks the mesh stream, each primitive's split tree in
 * the slot pools and the free slot list, and collects table spans and pool records. plan gathers
 * once with a generous free-list length, runs StaticMeshDrawer::run on a private HostMemory seeded
 * from those ranges to learn how many free entries it takes, then gathers again with exactly that
 * count. Any misaligned, out-of-range or unhandled input gives no plan.
 */
#include <optional>

#include "game/render/MemoryRange.h"
#include "game/render/ResidentMesh.h"
#include "game/render/SlotPackets.h"
#include "game/render/StaticMeshDrawer.h"
#include "game/runtime/guest_addresses.h"
#include "psx/core/Core.h"
#include "psx/present/redraw/GteGuard.h"
#include "psx/present/replay/HostMemory.h"

namespace vlm {
namespace {

constexpr std::uint32_t kScratchpadBytes = 0x400;
constexpr std::uint32_t kMaxPrimitives = 0xFFFF;
// The check is 4 * far against this, so the far limit may be at most 16384.
constexpr std::uint32_t kMaxFarBytes = 65536;
constexpr std::uint32_t kMaxNodes = 4096;
// Headroom that the first gather adds over the empty-slot count before the dry run measures the
// real need.
constexpr std::uint32_t kSpareFreeEntries = 96;
// A split takes four free entries at once.
constexpr std::uint32_t kSplitEntries = 4;
// 1404 words; the private copy gets them zeroed before the dry run.
constexpr std::uint32_t kOrderingTableBytes = 1404 * 4;
// Byte offset of a split holder's first child-index word; the second word sits at 16, or at 20 for
// textured kinds.
constexpr std::uint32_t kChildWords = 8;

// words holds the stream's byte length and the free entries plus tree nodes; zeroHalfwords holds
// the halfword just past the last free entry; covered is the free-list length n that the ranges
// span.
struct Gathered {
    std::vector<MemoryRange> ranges;
    std::array<std::uint32_t, 2> words{};
    std::vector<std::uint32_t> zeroHalfwords;
    std::uint32_t freeCursor = 0;
    std::uint32_t returnedCursor = 0;
    std::uint32_t covered = 0;
};

class Gather {
public:
    Gather(const psx::present::EmitMemory& memory, const MeshDrawCall& call) : memory_(memory), call_(call) {}

    std::optional<Gathered> run(std::optional<std::uint32_t> freeEntries) {
        const std::optional<ResidentMeshStream> stream = walkResidentMesh(memory_, call_.a0);
        if (!stream || stream->layout.wideRecords || stream->primitives > kMaxPrimitives || call_.a0 % 4 != 0) {
            return std::nullopt;
        }
        for (const ResidentMeshCommand& command : stream->commands) {
            if (!command.end && !StaticMeshDrawer::handles(command.kind)) {
                return std::nullopt;
            }
        }
        const std::uint32_t depthTable = memory_.lw(guest::kStaticDepthTable);
        const std::uint32_t far = memory_.lw(guest::kStaticFarLimit);
        if (4 * far > kMaxFarBytes) {
            return std::nullopt;
        }
        pool0_ = memory_.lw(guest::kPool0Base);
        pool1_ = memory_.lw(guest::kPool1Base);
        const std::uint32_t indexes = memory_.lw(guest::kSlotIndexArray);
        // Each a2 selects a column 4 * a2 bytes into the depth table, so a2 = 3 starts 12 bytes
        // in, and 4 * far + 2 bytes of it are captured.
        const std::uint32_t depthColumn = depthTable + 4 * call_.a2;
        if (!usableRange({call_.a3 + kNearRecordOffset, 4}, 4) || !usableRange({depthColumn, 4 * far + 2}, 2) ||
            !usableRange({indexes, 2 * stream->primitives}, 2) || pool0_ % 4 != 0 || pool1_ % 4 != 0) {
            return std::nullopt;
        }
        // These are the stream's own bytes, the pointer words read above and the tables and
        // scratchpad the drawer reads; pool records, the free list and the returned list are
        // appended below.
        ranges_ = {{call_.a0, stream->end - call_.a0},
                   {call_.a3 + kNearRecordOffset, 4},
                   {guest::kStaticDepthTable, 4},
                   {guest::kStaticFarLimit, 4},
                   {guest::kSlotIndexArray, 4},
                   {depthColumn, 4 * far + 2},
                   {guest::kTextureTable, slot::kTextureTableBytes},
                   {indexes, 2 * stream->primitives},
                   {guest::kScratchpad, kScratchpadBytes}};
        // k runs over the slot-index array across all commands. A zero index counts as empty, and
        // a nonzero one roots a split tree whose records must all be captured.
        std::uint32_t k = 0, empty = 0, owned = 0;
        for (const ResidentMeshCommand& command : stream->commands) {
            for (std::uint32_t i = 0; i < command.count; ++i, ++k) {
                const std::uint32_t node = memory_.lhu(indexes + 2 * k);
                if (node == 0) {
                    ++empty;
                } else if (tree(node, command.kind < kFirstPlainKind)) {
                    ++owned;
                } else {
                    return std::nullopt;
                }
            }
        }
        // On the first pass this is every empty slot plus 96 spare, so 10 empty slots give n =
        // 106. The second pass passes in the count the dry run measured.
        const std::uint32_t n = freeEntries.value_or(empty + kSpareFreeEntries);
        const std::uint32_t g = memory_.lw(guest::kFreeCursor);
        const std::uint32_t j = memory_.lw(guest::kReturnedCursor);
        // The returned list gets two bytes per owned root, free entry and tree node, plus 10; for
        // example owned 5, n 106 and 40 nodes give 312 bytes.
        const std::uint32_t returned = 2 * (owned + n + nodes_) + 10;
        if (!usableRange({g, 2 * n + 2}, 2) || !usableRange({j, returned}, 2)) {
            return std::nullopt;
        }
        // 2n + 2 bytes covers the n entries and the halfword after them, which dryRun overwrites
        // with zero.
        ranges_.push_back({g, 2 * n + 2});
        for (std::uint32_t e = 0; e < n; ++e) {
            const std::uint32_t index = memory_.lhu(g + 2 * e);
            // A zero entry ends the free list early, and entries past it get no records.
            if (index == 0) {
                break;
            }
            if (!addRecords(index)) {
                return std::nullopt;
            }
        }
        ranges_.push_back({j, returned});
        // covered keeps n so that plan can check the dry run's use against it.
        return Gathered{unionOf(std::move(ranges_)), {stream->end - call_.a0, n + nodes_}, {g + 2 * n}, g, j, n};
    }

    // Counts the node against the 4096 cap and captures its records in both pools. It recurses
    // into four children when the split marker byte of its pool-0 record is nonzero, and marker
    // bit 0x80 makes pool 1 the holder of the child words. Each word packs two indexes, with the
    // low one masked to 15 bits, so first = 0x00120034 yields children 0x34 and 0x12.
    bool tree(std::uint32_t node, bool textured) {
        if (++nodes_ > kMaxNodes || !addRecords(node)) {
            return false;
        }
        const std::uint32_t marker = memory_.lbu(slot::record(pool0_, node) + slot::kSplitMarker);
        if (marker == 0) {
            return true;
        }
        const std::uint32_t holder = slot::record((marker & 0x80) != 0 ? pool1_ : pool0_, node);
        const std::uint32_t first = memory_.lw(holder + kChildWords);
        const std::uint32_t second = memory_.lw(holder + 16 + 4 * (textured ? 1 : 0));
        for (const std::uint32_t child : {first & 0x7FFF, first >> 16, second & 0x7FFF, second >> 16}) {
            if (!tree(child, textured)) {
                return false;
            }
        }
        return true;
    }

private:
    // Captures the index's record in both pools, and fails if either record lies outside guest
    // RAM.
    bool addRecords(std::uint32_t index) {
        for (const std::uint32_t base : {pool0_, pool1_}) {
            const std::uint32_t record = slot::record(base, index);
            if (!guestRamRange(record, slot::kRecordBytes)) {
                return false;
            }
            ranges_.push_back({record, slot::kRecordBytes});
        }
        return true;
    }

    const psx::present::EmitMemory& memory_;
    const MeshDrawCall& call_;
    std::vector<MemoryRange> ranges_;
    std::uint32_t pool0_ = 0;
    std::uint32_t pool1_ = 0;
    std::uint32_t nodes_ = 0;
};

// The free entries a dry run on a private copy consumed; none when it
// stopped or stored outside its copy.
std::optional<std::uint32_t> dryRun(const psx::present::EmitMemory& memory, const MeshDrawCall& call,
                                    const Gathered& gathered) {
    const std::uint32_t table = StaticMeshDrawer::orderingTable(memory);
    if (!usableRange({table, kOrderingTableBytes}, 4)) {
        return std::nullopt;
    }
    // The copy starts from exactly the gathered bytes, so the run sees the same inputs as the live
    // call would.
    psx::present::HostMemory host;
    provideRanges(host, gathered.ranges, readRanges(memory, gathered.ranges));
    const std::uint16_t zero = 0;
    for (const std::uint32_t address : gathered.zeroHalfwords) {
        host.write(address, &zero, 2);
    }
    // The ordering table is not among the gathered ranges, so the copy holds zeros there instead
    // of the live table.
    host.zero(table, kOrderingTableBytes);
    // The guard lives until return and spans the run, which uses the live core's GTE.
    const psx::present::GteGuard guard(memory.core.gte);
    const psx::present::EmitMemory copy{memory.core, &host, &host};
    if (!StaticMeshDrawer::run(copy, call) || copy.storeRefused) {
        return std::nullopt;
    }
    // The cursor's advance in bytes is halved into entries, so 0x3C bytes is 30 entries.
    return (copy.lw(guest::kFreeCursor) - gathered.freeCursor) / 2;
}

}  // namespace

// Gathers twice around a dry run: the first gather's free list is sized generously, and the
// second's is cut to what the run used.
std::optional<MeshDrawInputs> StaticMeshDrawer::plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    const std::optional<Gathered> first = Gather(memory, call).run(std::nullopt);
    if (!first) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> used = dryRun(memory, call, *first);
    // The run must leave at least one split's four entries unused within the covered list; covered
    // 106 allows a use of up to 102.
    if (!used || *used + kSplitEntries > first->covered) {
        return std::nullopt;
    }
    // A fresh Gather starts its node count at zero. With n = used, the free range and its zero
    // halfword shrink to end at g + 2 * used.
    const std::optional<Gathered> final = Gather(memory, call).run(*used);
    if (!final) {
        return std::nullopt;
    }
    return MeshDrawInputs{final->ranges, final->words, final->zeroHalfwords};
}

}  // namespace vlm
