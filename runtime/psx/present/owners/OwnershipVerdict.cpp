/*
 * Compares two sealed frame records by grouping each one's draw primitives under the guest code
 * that wrote their packets and the ordering table they came from, then reports every group that
 * appeared, vanished or changed its count or digest. collect builds one record's groups: it
 * replays the record's pre-summed runs, then folds the remaining draw primitives into runs and
 * hands each run to a GroupJoiner. judge keeps the newer record's groups in current_ so that the
 * next call, whose older record is that same one, swaps them into previous_ instead of collecting
 * them again. findings is cleared and refilled on every judge.
 */
#include "psx/present/owners/OwnershipVerdict.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "keplin/log.h"
#include "psx/present/owners/OwnerLedger.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/RecordDigest.h"

namespace psx::present {
namespace {

keplin::Channel verdictChannel{"verdict"};

// A run whose owner the ledger does not know (id 0 or never issued) keeps kind guest, code 0 and
// dispatched 0, so all such runs of one table share a group; code is the writer's function, or its
// block when the function is 0.
OwnershipVerdict::Group keyOf(const SourceRun& run, const OwnerLedger& ledger) {
    OwnershipVerdict::Group key;
    if (const GuestWriter* writer = ledger.writer(run.owner)) {
        key.kind = writer->kind;
        key.code = writer->function != 0 ? writer->function : writer->block;
        key.dispatched = writer->dispatched;
    }
    if (run.table) {
        key.table = *run.table;
    }
    return key;
}

// Joins runs to their groups in record order. Consecutive runs of one
// writer and table are the common case: they go to the last group without
// looking their writer up.
class GroupJoiner {
public:
    GroupJoiner(const OwnerLedger& ledger, std::vector<OwnershipVerdict::Group>& groups)
        : ledger_(ledger), groups_(groups) {}

    void join(const SourceRun& run) {
        // The first run always takes the lookup, because last_ starts at size_t(-1); after that, a
        // run with the previous run's owner id and table reuses last_ without touching the ledger.
        const bool sameSource = last_ < groups_.size() && lastOwner_ == run.owner && lastTable_ == run.table;
        if (!sameSource) {
            lastOwner_ = run.owner;
            lastTable_ = run.table;
            const OwnershipVerdict::Group key = keyOf(run, ledger_);
            // Distinct owner ids can map to one group (same kind, code, dispatched and table), so
            // the last group's key is tried before the linear search.
            if (last_ >= groups_.size() || !groups_[last_].sameGroup(key)) {
                const auto it = std::find_if(groups_.begin(), groups_.end(),
                                             [&](const OwnershipVerdict::Group& g) { return g.sameGroup(key); });
                // On a miss this is the old size, which is exactly the index of the group pushed
                // next.
                last_ = static_cast<std::size_t>(it - groups_.begin());
                if (it == groups_.end()) {
                    groups_.push_back(key);
                    // Set only when the group is created, so owner, packet and command come from
                    // the group's first run.
                    groups_.back().owner = run.owner;
                    groups_.back().packet = run.packet;
                    groups_.back().command = run.command;
                }
            }
        }
        groups_[last_].join(run);
    }

private:
    const OwnerLedger& ledger_;
    std::vector<OwnershipVerdict::Group>& groups_;
    std::size_t last_ = static_cast<std::size_t>(-1);
    std::uint32_t lastOwner_ = 0;
    std::optional<std::uint16_t> lastTable_;
};

const OwnershipVerdict::Group* find(const std::vector<OwnershipVerdict::Group>& groups,
                                    const OwnershipVerdict::Group& key) {
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.sameGroup(key); });
    return it != groups.end() ? &*it : nullptr;
}

}  // namespace

OwnershipVerdict::OwnershipVerdict() {
    findings.reserve(2 * kReservedGroups);  // every group of both records
    previous_.reserve(kReservedGroups);
    current_.reserve(kReservedGroups);
}

void OwnershipVerdict::collect(const FrameRecord& record, const OwnerLedger& ledger, std::vector<Group>& groups) {
    groups.clear();
    GroupJoiner joiner(ledger, groups);
    // The record summed its leading entries as they were appended; only
    // the entries after them are read here.
    const FrameRecord::Digested digested = record.digested();
    for (const SourceRun& run : digested.runs) {
        joiner.join(run);
    }
    // Primitives that continue the pending run are added to it; a run is joined only when a
    // primitive breaks it, and the last one after the loop.
    std::optional<SourceRun> pending;
    for (const RecordEntry& entry : std::span(record.entries).subspan(digested.entries)) {
        const auto* p = std::get_if<DrawPrimitive>(&entry);
        if (p == nullptr) {
            continue;
        }
        if (pending && pending->continuedBy(*p)) {
            pending->add(*p, record.clut(*p));
            continue;
        }
        if (pending) {
            joiner.join(*pending);
        }
        pending = SourceRun::of(*p, record.clut(*p));
    }
    if (pending) {
        joiner.join(*pending);
    }
}

void OwnershipVerdict::addFinding(const Group& group, std::uint32_t primitives) {
    OwnerFinding finding;
    // Guest writers give Moving and every other writer kind gives Port.
    finding.reason = group.kind == WriterKind::guest ? OwnerReason::Moving : OwnerReason::Port;
    finding.writer = group.owner;
    finding.table = group.table;
    // A bucketMin of 0xFFFFFFFF is reported as 0.
    finding.bucketMin = group.bucketMin == 0xFFFFFFFF ? 0 : group.bucketMin;
    finding.bucketMax = group.bucketMax;
    finding.primitives = primitives;
    finding.packet = group.packet;
    finding.command = group.command;
    findings.push_back(finding);
}

bool OwnershipVerdict::judge(const FrameRecord& older, const FrameRecord& newer, const OwnerLedger& ledger) {
    // Example: judge(A, B) leaves B's groups in current_ with currentNumber_ set to B's number;
    // judge(B, C) then swaps them into previous_ and collects only C.
    if (currentValid_ && currentNumber_ == older.number) {
        std::swap(previous_, current_);
    } else {
        collect(older, ledger, previous_);
    }
    collect(newer, ledger, current_);
    currentNumber_ = newer.number;
    currentValid_ = true;

    findings.clear();
    for (const Group& group : current_) {
        const Group* before = find(previous_, group);
        // A new group, or one whose count or digest differs from its match in the older record, is
        // a finding carrying its current count.
        if (before == nullptr || before->count != group.count || before->digest != group.digest) {
            addFinding(group, group.count);
        }
    }
    for (const Group& group : previous_) {
        if (find(current_, group) == nullptr) {
            // A group missing from the newer record is reported with 0 primitives.
            addFinding(group, 0);
        }
    }
    const bool still = findings.empty();
    keplin::debug(verdictChannel, "record={}->{}: {} group(s), {} finding(s), still={}", older.number, newer.number,
                  current_.size(), findings.size(), still);
    return still;
}

}  // namespace psx::present
