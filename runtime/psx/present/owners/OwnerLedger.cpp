#include "psx/present/owners/OwnerLedger.h"

#include <algorithm>
#include <optional>

#include "cpu/ImageCatalog.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/present/owners/log_channels.h"

namespace psx::present {
namespace {

using psx::channel::kOwners;
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

std::uint32_t indexSlotOf(const GuestWriter& probe) {
    std::uint64_t h = probe.block * kGoldenRatio;
    h = (probe.function ^ h) * kGoldenRatio;
    h = (probe.dispatched ^ h) * kGoldenRatio;
    const auto low = static_cast<std::uint32_t>(h);
    return (low ^ static_cast<std::uint32_t>(probe.kind) ^ static_cast<std::uint32_t>(h >> 29)) & 0x1FFFF;
}

}  // namespace

OwnerLedger::OwnerLedger(Core& core)
    : core_(core), owners_(new std::uint32_t[kWords]()), index_(new std::uint32_t[kIndexSlots]()) {
    writers_.reserve(kMaxWriters);
}

void OwnerLedger::noteStore(psx::core::GuestSpan span) {
    const std::uint32_t lastAddress = span.address + span.length - 1;
    if (span.length == 0 || !inMainRam(span.address) || !inMainRam(lastAddress)) {
        return;
    }
    const std::uint32_t first = wordOf(span.address);
    const std::uint32_t last = wordOf(lastAddress);
    if (last < first) {
        return;
    }
    const std::uint32_t writer = port(WriterKind::guest);
    if (first == last) {
        owners_[first] = writer;  // the common case: a store inside one word
    } else {
        std::fill(owners_.get() + first, owners_.get() + last + 1, writer);
    }
}

GuestWriter OwnerLedger::probeNow(WriterKind kind) const {
    GuestWriter probe;
    probe.kind = kind;
    probe.block = core_.writerLatch.currentBlock;
    probe.function = core_.writerLatch.function();
    probe.dispatched = core_.nativeOverrides.top();  // 0 outside overrides and past the stack's capacity
    return probe;
}

// Hit: five compares and a revision read. The block, function or override
// changes far less often than stores happen.
std::uint32_t OwnerLedger::port(WriterKind kind) { return cacheHolds(kind) ? cache_.id : refreshPort(kind); }

// Field by field against the latch, not through a probe built in memory: the
// compiler reads such a probe back in wider words than it wrote it, which
// stalls every store on the narrower writes.
bool OwnerLedger::cacheHolds(WriterKind kind) const {
    const GuestWriter& cached = cache_.probe;
    const psx::cpu::GuestWriterLatch& latch = core_.writerLatch;
    return cache_.id != 0 && cache_.revision == core_.imageCatalog().revision() && cached.kind == kind &&
           cached.block == latch.currentBlock && cached.function == latch.function() &&
           cached.dispatched == core_.nativeOverrides.top();
}

std::uint32_t OwnerLedger::refreshPort(WriterKind kind) {
    cache_.probe = probeNow(kind);
    cache_.revision = core_.imageCatalog().revision();
    cache_.id = intern(cache_.probe);
    return cache_.id;
}

std::uint32_t OwnerLedger::intern(const GuestWriter& probe) {
    const psx::cpu::ImageCatalog& catalog = core_.imageCatalog();
    const std::uint64_t revision = catalog.revision();
    std::optional<psx::cpu::ImageIdentity> image;
    const auto imageOfBlock = [&] {
        if (!image) {
            image = catalog.resolve(probe.block).value_or(psx::cpu::ImageIdentity{});
        }
        return *image;
    };

    std::uint32_t slot = indexSlotOf(probe);
    for (; index_[slot] != 0; slot = (slot + 1) & (kIndexSlots - 1)) {
        const std::uint32_t id = index_[slot];
        GuestWriter& known = writers_[id - 1];
        if (!known.sameCode(probe)) {
            continue;
        }
        if (known.revision == revision) {
            return id;
        }
        // The catalog changed: the same addresses may now hold another image,
        // or another activation of it, which is another writer.
        if (known.image == imageOfBlock()) {
            known.revision = revision;
            return id;
        }
    }
    if (writers_.size() == kMaxWriters) {
        if (!limitReported_) {
            limitReported_ = true;
            keplin::warn(kOwners, "{} writers interned; later writers are reported as the first", kMaxWriters);
        }
        return 1;
    }
    GuestWriter fresh = probe;
    fresh.image = imageOfBlock();
    fresh.revision = revision;
    writers_.push_back(fresh);
    index_[slot] = static_cast<std::uint32_t>(writers_.size());
    return index_[slot];
}

const GuestWriter* OwnerLedger::writer(std::uint32_t id) const {
    return id != 0 && id <= writers_.size() ? &writers_[id - 1] : nullptr;
}

void OwnerLedger::clear() {
    std::fill(owners_.get(), owners_.get() + kWords, 0u);
    core_.writerLatch.reset();
    cache_ = {};
}

}  // namespace psx::present
