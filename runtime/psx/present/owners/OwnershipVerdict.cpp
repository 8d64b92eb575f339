#include "psx/present/owners/OwnershipVerdict.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "keplin/log.h"
#include "psx/present/owners/OwnerLedger.h"
#include "psx/present/record/FrameRecord.h"

namespace psx::present {
namespace {

keplin::Channel verdictChannel{"verdict"};

constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

std::uint64_t combine(std::uint64_t s, std::uint64_t v) { return s ^ (v + kGoldenRatio + (s << 6) + (s >> 2)); }

std::uint64_t signExtended(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

// What the primitive drew, with positions taken relative to the drawing
// offset: a sprite that moves with the offset draws the same thing.
std::uint64_t primitiveHash(const FrameRecord& record, const DrawPrimitive& p) {
    const RecordDrawState& s = p.state;
    std::uint64_t h = combine(0, p.opcode);
    h = combine(h, static_cast<std::uint64_t>(p.kind) + static_cast<std::uint64_t>(p.vertexCount) * 256);
    h = combine(h, signExtended(p.width) | signExtended(p.height) << 16 | std::uint64_t{p.flipU} << 32 |
                       std::uint64_t{p.flipV} << 33);
    const int vertices = std::clamp(p.vertexCount, 0, static_cast<int>(p.vertices.size()));
    for (int i = 0; i < vertices; ++i) {
        const RecordVertex& v = p.vertices[static_cast<std::size_t>(i)];
        h = combine(h, std::uint64_t{static_cast<std::uint32_t>(v.x - s.offsetX)} << 32 |
                           static_cast<std::uint32_t>(v.y - s.offsetY));
        h = combine(h, std::uint64_t{v.r} | std::uint64_t{v.g} << 8 | std::uint64_t{v.b} << 16 |
                           std::uint64_t{v.u} << 24 | std::uint64_t{v.v} << 32);
        h = combine(h,
                    std::uint64_t{std::bit_cast<std::uint32_t>(v.subX)} << 32 | std::bit_cast<std::uint32_t>(v.subY));
    }
    const auto area = static_cast<std::uint32_t>((s.drawAreaY0 - s.offsetY) << 16 |
                                                 static_cast<std::uint16_t>(s.drawAreaX0 - s.offsetX));
    h = combine(h, area + (std::uint64_t{static_cast<std::uint16_t>(s.drawAreaX1 - s.offsetX)} << 32) +
                       (std::uint64_t{static_cast<std::uint32_t>(s.drawAreaY1 - s.offsetY)} << 48));
    const auto page = static_cast<std::uint32_t>(s.texPageY << 16 | static_cast<std::uint16_t>(s.texPageX));
    h = combine(h, page + (static_cast<std::uint64_t>(static_cast<std::int32_t>(s.textureDepth) & 15) << 32) +
                       (static_cast<std::uint64_t>(s.blendMode & 15) << 36));
    h = combine(h, p.clutAttribute);
    // Four halfwords a step: palettes are 16 or 256 halfwords long.
    const std::span<const std::uint16_t> palette = record.clut(p);
    for (std::size_t i = 0; i + 4 <= palette.size(); i += 4) {
        std::uint64_t four;
        std::memcpy(&four, palette.data() + i, sizeof four);
        h = combine(h, four);
    }
    return h;
}

OwnershipVerdict::Group keyOf(const DrawPrimitive& p, const OwnerLedger& ledger) {
    OwnershipVerdict::Group key;
    if (const GuestWriter* writer = ledger.writer(p.owner)) {
        key.kind = writer->kind;
        key.code = writer->function != 0 ? writer->function : writer->block;
        key.dispatched = writer->dispatched;
    }
    if (p.slot) {
        key.table = p.slot->table;
    }
    return key;
}

const OwnershipVerdict::Group* find(const std::vector<OwnershipVerdict::Group>& groups,
                                    const OwnershipVerdict::Group& key) {
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.sameGroup(key); });
    return it != groups.end() ? &*it : nullptr;
}

}  // namespace

void OwnershipVerdict::collect(const FrameRecord& record, const OwnerLedger& ledger, std::vector<Group>& groups) {
    groups.clear();
    // Consecutive primitives of one writer and table are the common case:
    // they go to the last group without looking their writer up.
    std::size_t last = 0;
    std::optional<std::pair<std::uint32_t, std::optional<OtSlot>>> lastSource;
    for (const RecordEntry& entry : record.entries) {
        const DrawPrimitive* p = std::get_if<DrawPrimitive>(&entry);
        if (p == nullptr) {
            continue;
        }
        const bool sameSource = lastSource && lastSource->first == p->owner &&
                                lastSource->second.has_value() == p->slot.has_value() &&
                                (!p->slot || lastSource->second->table == p->slot->table);
        if (!sameSource) {
            lastSource.emplace(p->owner, p->slot);
            const Group key = keyOf(*p, ledger);
            if (last >= groups.size() || !groups[last].sameGroup(key)) {
                const auto it =
                    std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.sameGroup(key); });
                last = static_cast<std::size_t>(it - groups.begin());
                if (it == groups.end()) {
                    groups.push_back(key);
                    groups.back().owner = p->owner;
                    groups.back().packet = p->commandAddress;
                    groups.back().command = p->opcode;
                }
            }
        }
        Group& group = groups[last];
        group.digest = combine(group.digest, primitiveHash(record, *p));
        ++group.count;
        if (p->slot) {
            group.bucketMin = std::min(group.bucketMin, p->slot->bucket);
            group.bucketMax = std::max(group.bucketMax, p->slot->bucket);
        }
    }
}

void OwnershipVerdict::addFinding(const Group& group, std::uint32_t primitives) {
    OwnerFinding finding;
    finding.reason = group.kind == WriterKind::guest ? OwnerReason::Moving : OwnerReason::Port;
    finding.writer = group.owner;
    finding.table = group.table;
    finding.bucketMin = group.bucketMin == 0xFFFFFFFF ? 0 : group.bucketMin;
    finding.bucketMax = group.bucketMax;
    finding.primitives = primitives;
    finding.packet = group.packet;
    finding.command = group.command;
    findings.push_back(finding);
}

bool OwnershipVerdict::judge(const FrameRecord& older, const FrameRecord& newer, const OwnerLedger& ledger) {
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
        if (before == nullptr || before->count != group.count || before->digest != group.digest) {
            addFinding(group, group.count);
        }
    }
    for (const Group& group : previous_) {
        if (find(current_, group) == nullptr) {
            addFinding(group, 0);
        }
    }
    const bool still = findings.empty();
    keplin::debug(verdictChannel, "record={}->{}: {} group(s), {} finding(s), still={}", older.number, newer.number,
                  current_.size(), findings.size(), still);
    return still;
}

}  // namespace psx::present
