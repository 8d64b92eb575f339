#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "psx/gpu/ordering/ordering_table.h"
#include "psx/present/record/FrameRecord.h"

namespace psx::gpu {

// The order in which a named table's buckets are walked.
enum class OtWalk : std::uint8_t {
    descending = 0,
    ascending = 1
};

// The ordering tables the title names, and the buckets it assigns to nodes
// for the current walk, so the record knows where each packet was sorted.
class OtTables {
public:
    struct Area {
        std::uint16_t id = 0;
        std::uint32_t base = 0;  // RAM offset
        std::uint32_t count = 0;
        std::uint32_t stride = 0;  // bytes between buckets
        OtWalk walk = OtWalk::descending;
    };
    struct Assigned {
        std::uint32_t node = 0;   // RAM offset
        std::uint32_t order = 0;  // insertion index
        present::OtSlot slot;
    };

    // A table with the same base replaces the earlier declaration.
    void name(std::uint16_t id, std::uint32_t base, std::uint32_t count, std::uint32_t stride, OtWalk walk);
    void assign(std::uint32_t node, const present::OtSlot& slot);
    void placeEmpty(const present::OtSlot& slot, std::uint32_t node);
    // Asked at every node of a walk, which mostly has no empty buckets placed.
    std::optional<present::OtSlot> emptyAfter(std::uint32_t node) const {
        return empties_.empty() ? std::nullopt : placedEmptyAfter(node);
    }
    // Whether slotOf, or assigned for a packet node, may name a bucket for
    // the node: most nodes of a walk are told no without an optional built.
    bool mayEnterBucket(std::uint32_t node, bool packet) const {
        const std::uint32_t offset = ramOffset(node);
        return (offset >= tablesBegin_ && offset < tablesEnd_) || (packet && !assigned_.empty());
    }
    // Whether emptyAfter may name a bucket for any node.
    bool anyEmptyPlaced() const { return !empties_.empty(); }
    // The table entry an address is. Asked at every node of a walk, whose
    // packets mostly lie outside every table.
    std::optional<present::OtSlot> slotOf(std::uint32_t address) const {
        const std::uint32_t offset = ramOffset(address);
        return offset >= tablesBegin_ && offset < tablesEnd_ ? slotInTables(offset) : std::nullopt;
    }
    void beginWalk();
    // The node's last-assigned bucket; only between beginWalk and endWalk.
    // Asked at every packet node; most walks have no bucket assigned.
    std::optional<present::OtSlot> assigned(std::uint32_t node) const {
        return assigned_.empty() ? std::nullopt : lastAssigned(node);
    }
    // Unnamed tables count as descending.
    bool descending(std::uint16_t table) const;
    void endWalk();
    void clear();

private:
    static constexpr std::uint64_t kNoTables = ~std::uint64_t{0};

    std::optional<present::OtSlot> placedEmptyAfter(std::uint32_t node) const;
    std::optional<present::OtSlot> slotInTables(std::uint32_t offset) const;
    std::optional<present::OtSlot> lastAssigned(std::uint32_t node) const;
    void measureTables();

    std::vector<Area> tables_;
    // The RAM offsets [begin, end) every named table lies within; an empty
    // range while none is named.
    std::uint64_t tablesBegin_ = kNoTables;
    std::uint64_t tablesEnd_ = 0;
    std::vector<Assigned> assigned_;
    std::vector<Assigned> empties_;
    bool sorted_ = true;
};

}  // namespace psx::gpu
