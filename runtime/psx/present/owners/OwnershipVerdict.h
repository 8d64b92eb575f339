#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psx/present/owners/GuestWriter.h"
#include "psx/present/owners/OwnerFinding.h"
#include "psx/present/record/RecordDigest.h"

namespace psx::present {

struct FrameRecord;
class OwnerLedger;

// Which guest writers drew something different in the newer of two sealed
// records. Each record's primitives are grouped by the code that wrote their
// packets and by ordering table, with a digest of what each group drew; a
// group that appeared, vanished or changed is a finding. No findings: the
// two records are still.
class OwnershipVerdict {
public:
    struct Group : PrimitiveTotals {
        WriterKind kind = WriterKind::guest;  // of the group's writer; guest (0) without one
        std::uint32_t code = 0;               // the writer's function, or its block outside calls
        std::uint32_t dispatched = 0;
        std::uint16_t table = OwnerFinding::kNoTable;
        // From the group's first primitive.
        std::uint32_t owner = 0;
        std::uint32_t packet = 0;
        std::uint8_t command = 0;

        bool sameGroup(const Group& other) const {
            return kind == other.kind && code == other.code && dispatched == other.dispatched && table == other.table;
        }
    };

    // Room for the groups of a busy record, so that judging allocates nothing
    // from the first frame on.
    static constexpr std::size_t kReservedGroups = 128;

    OwnershipVerdict();

    // Rebuilds `groups` from the record's digested runs and the draw
    // primitives after them, in one pass.
    static void collect(const FrameRecord& record, const OwnerLedger& ledger, std::vector<Group>& groups);
    // Fills `findings`; true when the two records are still. Judging (A, B)
    // then (B, C) collects B once.
    bool judge(const FrameRecord& older, const FrameRecord& newer, const OwnerLedger& ledger);

    // The findings of the last judge, for the caller to record.
    std::vector<OwnerFinding> findings;

private:
    void addFinding(const Group& group, std::uint32_t primitives);

    std::vector<Group> previous_;
    std::vector<Group> current_;
    std::uint64_t currentNumber_ = 0;
    bool currentValid_ = false;
};

}  // namespace psx::present
