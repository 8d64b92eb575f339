/*
 * Keeps the title's named ordering tables and, for one walk, the buckets assigned to nodes and the
 * empty buckets placed after them. name adds a table or replaces the one with the same base, then
 * re-measures the single range that bounds every table, which the header's quick checks use before
 * slotInTables scans them. assign appends in insertion order and marks the list unsorted.
 * beginWalk sorts it by node, then order, so lastAssigned can binary-search. endWalk clears both
 * per-walk lists, and clear drops the tables too.
 */
#include "psx/gpu/ordering/OtTables.h"

#include <algorithm>

#include "keplin/fatal.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {
namespace {

bool byNodeThenOrder(const OtTables::Assigned& a, const OtTables::Assigned& b) {
    // Ties on node keep insertion order, so the last of a node's entries is its latest assignment.
    return a.node != b.node ? a.node < b.node : a.order < b.order;
}

}  // namespace

void OtTables::name(std::uint16_t id, std::uint32_t base, std::uint32_t count, std::uint32_t stride, OtWalk walk) {
    const Area area{id, ramOffset(base), count, stride, walk};
    // Tables are matched by base offset, not by id.
    const auto same = std::find_if(tables_.begin(), tables_.end(), [&](const Area& t) { return t.base == area.base; });
    if (same != tables_.end()) {
        *same = area;
    } else {
        tables_.push_back(area);
    }
    measureTables();
}

void OtTables::measureTables() {
    tablesBegin_ = kNoTables;
    tablesEnd_ = 0;
    for (const Area& table : tables_) {
        tablesBegin_ = std::min<std::uint64_t>(tablesBegin_, table.base);
        // Taken in 64 bits so count times stride cannot wrap; e.g. base 0x1000 with 256 buckets of
        // 4 bytes ends at 0x1400.
        tablesEnd_ = std::max(tablesEnd_, std::uint64_t{table.base} + std::uint64_t{table.count} * table.stride);
    }
}

void OtTables::assign(std::uint32_t node, const present::OtSlot& slot) {
    // order is the insertion index that breaks ties when beginWalk sorts.
    assigned_.push_back({ramOffset(node), static_cast<std::uint32_t>(assigned_.size()), slot});
    sorted_ = false;
}

void OtTables::placeEmpty(const present::OtSlot& slot, std::uint32_t node) {
    empties_.push_back({ramOffset(node), 0, slot});
}

std::optional<present::OtSlot> OtTables::placedEmptyAfter(std::uint32_t node) const {
    const std::uint32_t offset = ramOffset(node);
    const auto found =
        std::find_if(empties_.begin(), empties_.end(), [&](const Assigned& e) { return e.node == offset; });
    return found != empties_.end() ? std::optional(found->slot) : std::nullopt;
}

std::optional<present::OtSlot> OtTables::slotInTables(std::uint32_t offset) const {
    for (const Area& table : tables_) {
        // A zero stride would divide by zero below, so such a table never names a slot.
        if (table.stride == 0 || offset < table.base) {
            continue;
        }
        const std::uint64_t distance = offset - table.base;
        // e.g. base 0x1000 and stride 4: offset 0x100C is distance 12, bucket 3; offset 0x100E is
        // between buckets and names none.
        if (distance < std::uint64_t{table.count} * table.stride && distance % table.stride == 0) {
            return present::OtSlot{table.id, static_cast<std::uint32_t>(distance / table.stride)};
        }
    }
    return std::nullopt;
}

void OtTables::beginWalk() {
    std::sort(assigned_.begin(), assigned_.end(), byNodeThenOrder);
    sorted_ = true;
}

std::optional<present::OtSlot> OtTables::lastAssigned(std::uint32_t node) const {
    if (!sorted_) {
        keplin::fatal("ot", "an assigned bucket was asked for outside a walk");
    }
    const std::uint32_t offset = ramOffset(node);
    // upper_bound finds the first entry past the node; the one before it, if it is for this node,
    // has the highest order.
    const auto end = std::upper_bound(assigned_.begin(), assigned_.end(), offset,
                                      [](std::uint32_t n, const Assigned& a) { return n < a.node; });
    if (end == assigned_.begin() || std::prev(end)->node != offset) {
        return std::nullopt;
    }
    return std::prev(end)->slot;
}

bool OtTables::descending(std::uint16_t table) const {
    const auto named = std::find_if(tables_.begin(), tables_.end(), [&](const Area& t) { return t.id == table; });
    return named == tables_.end() || named->walk == OtWalk::descending;
}

void OtTables::endWalk() {
    assigned_.clear();
    empties_.clear();
    sorted_ = true;
}

void OtTables::clear() {
    tables_.clear();
    measureTables();
    endWalk();
}

}  // namespace psx::gpu
