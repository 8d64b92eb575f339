/*
 * Fills, trims, copies and splices the frame record while keeping its size limits and a running
 * digest of its primitives. Every fill first checks completeness and the limits. Passing a limit
 * warns, marks the record incomplete and frees its storage, and later fills do nothing until
 * reset. The digest is summed lazily: each append sums the entries before it, then restamps the
 * versions of the entries and the CLUT pool. A write made outside these functions leaves the
 * versions unstamped, so digested() then reports nothing. Marks store entry indices taken from the
 * entry count at the moment a slot, table or chain begins.
 */
#include "psx/present/record/FrameRecord.h"

#include <algorithm>
#include <ranges>
#include <utility>

#include "keplin/fatal.h"
#include "keplin/log.h"

namespace psx::present {

namespace {

constinit const keplin::Channel kRecordChannel{"record"};
constexpr std::uintptr_t kCacheLine = 64;

// Swapping with an empty vector frees the storage, which clear() would keep.
template <class T>
void release(std::vector<T>& storage) {
    std::vector<T>().swap(storage);
}

template <class T>
void release(VersionedVector<T>& storage) {
    storage = VersionedVector<T>();
}

std::uint64_t paletteHalfwords(const DrawPrimitive& primitive) {
    return static_cast<std::uint64_t>(paletteEntries(primitive.state.textureDepth));
}

}  // namespace

// Unlike markIncomplete, this also clears the windows and the draw-entry field.
void FrameRecord::reset(std::uint64_t newNumber, bool isComplete) {
    number = newNumber;
    complete = isComplete;
    clearContents();
    drawEntryField.reset();
    windows = {};
}

// After the swap, this object holds out's old storage. It is emptied and reserved to the
// handed-over sizes, so out keeps the data and this record refills without growing piece by piece.
void FrameRecord::handOver(FrameRecord& out) {
    std::swap(*this, out);
    clearContents();
    reserveLike(out);
}

// Returns where the palette starts in the pool; for example, with 48 halfwords pooled, a
// 16-halfword palette gets 48 and the pool grows to 64.
std::uint32_t FrameRecord::appendClut(std::span<const std::uint16_t> halfwords) {
    if (!complete) {
        return DrawPrimitive::kNoClut;
    }
    if (cluts.size() + halfwords.size() > kMaxPoolHalfwords) {
        keplin::warn(kRecordChannel, "record {} CLUT pool reached {} halfwords; it is marked incomplete", number,
                     kMaxPoolHalfwords);
        markIncomplete();
        return DrawPrimitive::kNoClut;
    }
    const auto offset = static_cast<std::uint32_t>(cluts.size());
    // Appending leaves every palette summed so far as it was.
    const bool summed = digestCurrent();
    cluts.insert(cluts.end(), halfwords.begin(), halfwords.end());
    stampDigestIf(summed);
    return offset;
}

void FrameRecord::appendUpload(VramUpload upload, std::span<const std::uint16_t> pixels) {
    if (!complete || !admitsUploadPixels(pixels.size())) {
        return;
    }
    // The offset is taken before the insert, so it names the first of this upload's pixels.
    upload.offset = static_cast<std::uint32_t>(uploads.size());
    uploads.insert(uploads.end(), pixels.begin(), pixels.end());
    append(upload);
}

std::optional<std::uint32_t> FrameRecord::appendUploadToFill(VramUpload upload) {
    // Negative sizes count as zero. The entry limit is checked ahead of time, so pool room is
    // never reserved for an upload that append would then refuse.
    const auto width = static_cast<std::size_t>(std::max(upload.width, 0));
    const auto height = static_cast<std::size_t>(std::max(upload.height, 0));
    if (!complete || !admitsUploadPixels(width * height) || !admitsEntries(entries.size() + 1)) {
        return std::nullopt;
    }
    upload.offset = static_cast<std::uint32_t>(uploads.size());
    // The reserved pixels are zero until the caller writes them at the returned offset.
    uploads.resize(uploads.size() + width * height);
    append(upload);
    return upload.offset;
}

void FrameRecord::markIncomplete() {
    if (!complete) {
        return;
    }
    complete = false;
    release(entries);
    release(cluts);
    release(uploads);
    release(slotStarts);
    release(tableExits);
    release(chainRuns);
    // Restarting stamps the emptied vectors' versions, so the empty digest counts as current.
    restartDigest();
}

const RecordEntry* FrameRecord::last() const { return entries.empty() ? nullptr : &entries.back(); }

void FrameRecord::dropLast() {
    if (!entries.empty()) {
        // The stamp survives only if the dropped entry was not summed yet; dropping a summed entry
        // leaves the digest stale.
        const bool summed = digestCurrent() && digestedEntries_ < entries.size();
        entries.pop_back();
        stampDigestIf(summed);
    }
}

DrawPrimitive* FrameRecord::appendPrimitive() {
    if (!complete || !admitsEntries(entries.size() + 1)) {
        return nullptr;
    }
    // Sums every entry so far, including the previous primitive, which its caller has finished
    // filling in by now.
    const bool summed = sumDigest();
    RecordEntry& entry = entries.emplace_back(std::in_place_type<DrawPrimitive>);
    stampDigestIf(summed);
    // The storage a record reuses has long left the cache by the time the
    // next frame fills it: the next entry's lines are asked for now, to be
    // written, while this one is decoded and drawn.
    if (entries.size() < entries.capacity()) {
        // Prefetch starts at the cache line that holds the next slot and covers every line up to
        // its last byte; for example, a 200-byte entry starting 40 bytes into a line touches four
        // lines.
        const auto first = reinterpret_cast<std::uintptr_t>(entries.data() + entries.size());
        const std::uintptr_t last = first + sizeof(RecordEntry) - 1;
        for (std::uintptr_t line = first & ~(kCacheLine - 1); line <= last; line += kCacheLine) {
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
        }
    }
    return std::get_if<DrawPrimitive>(&entry);
}

RecordEntry* FrameRecord::editLast() {
    if (entries.empty()) {
        return nullptr;
    }
    // Only an entry the digest has not summed yet may change under it.
    const bool summed = digestCurrent() && digestedEntries_ < entries.size();
    RecordEntry* last = &entries.back();
    stampDigestIf(summed);
    return last;
}

void FrameRecord::beginSlot(OtSlot slot, bool defaultWalk, const RecordDrawState& state) {
    if (complete) {
        // The mark takes the current entry count, so it points at the first entry drawn in the
        // slot.
        slotStarts.push_back({slot, entries.size(), defaultWalk, state});
    }
}

void FrameRecord::exitTable(std::uint16_t table, const RecordDrawState& state) {
    if (complete) {
        tableExits.push_back({table, entries.size(), state});
    }
}

void FrameRecord::beginChain(std::uint32_t link, const RecordDrawState& state) {
    if (complete) {
        // A chain starts empty, with first and end both at the current count, until endChain sets
        // its end.
        chainRuns.push_back({link, entries.size(), entries.size(), state});
    }
}

void FrameRecord::endChain() {
    if (complete && !chainRuns.empty()) {
        chainRuns.back().end = entries.size();
    }
}

std::span<const std::uint16_t> FrameRecord::clut(const DrawPrimitive& primitive) const {
    const std::uint64_t size = paletteHalfwords(primitive);
    // A palette that would run past the pool yields an empty span; the 64-bit sum keeps a large
    // offset from wrapping.
    if (primitive.clut == DrawPrimitive::kNoClut || primitive.clut + size > cluts.size()) {
        return {};
    }
    return std::span(cluts).subspan(primitive.clut, size);
}

std::span<const std::uint16_t> FrameRecord::pixels(const VramUpload& upload) const {
    // Negative sizes and pixels past the pool give an empty span. The product is taken in 64 bits;
    // for example, 1024 by 512 is 524288 halfwords.
    if (upload.width < 0 || upload.height < 0) {
        return {};
    }
    const std::uint64_t count = static_cast<std::uint64_t>(upload.width) * static_cast<std::uint64_t>(upload.height);
    if (upload.offset + count > uploads.size()) {
        return {};
    }
    return std::span(uploads).subspan(upload.offset, count);
}

std::optional<std::uint32_t> FrameRecord::undrawnRowParity() const {
    // Walks backwards to the newest primitive or fill and passes over the other entry kinds. A
    // negative stored parity means none and ends the search.
    for (const RecordEntry& entry : entries | std::views::reverse) {
        std::optional<std::int32_t> parity;
        if (const auto* primitive = std::get_if<DrawPrimitive>(&entry)) {
            parity = primitive->state.undrawnRowParity;
        } else if (const auto* fill = std::get_if<VramFill>(&entry)) {
            parity = fill->undrawnRowParity;
        }
        if (parity) {
            return *parity >= 0 ? std::optional<std::uint32_t>(*parity) : std::nullopt;
        }
    }
    return std::nullopt;
}

void FrameRecord::splice(const FrameRecord& source, std::span<ChainSplice> splices) {
    // The header and pools come from the source first; an incomplete source yields no entries.
    assignPools(source);
    drawEntryField = source.drawEntryField;
    if (!complete) {
        return;
    }

    // The first pass checks order and bounds and counts the result: each splice removes its run
    // and adds its own entries. For example, 100 source entries with run 10 to 20 replaced by 3
    // entries give 93.
    std::uint64_t resumeAt = 0;
    std::uint64_t count = source.entries.size();
    for (const ChainSplice& splice : splices) {
        if (splice.run.first < resumeAt || splice.run.end < splice.run.first ||
            splice.run.end > source.entries.size()) {
            keplin::fatal(
                kRecordChannel,
                "record {}: a splice over entries {} to {} is out of order or outside the source's {} entries",
                source.number, splice.run.first, splice.run.end, source.entries.size());
        }
        count = count - (splice.run.end - splice.run.first) + splice.entries.size();
        resumeAt = splice.run.end;
    }
    // An oversized result marks this record incomplete instead of splicing.
    if (!admitsEntries(count)) {
        return;
    }

    entries.reserve(count);
    const auto copySource = [&](std::uint64_t from, std::uint64_t to) {
        entries.insert(entries.end(), source.entries.begin() + static_cast<std::ptrdiff_t>(from),
                       source.entries.begin() + static_cast<std::ptrdiff_t>(to));
    };
    resumeAt = 0;
    // Each splice's at field receives the index where its replacement begins in the new entries.
    for (ChainSplice& splice : splices) {
        copySource(resumeAt, splice.run.first);
        splice.at = entries.size();
        entries.insert(entries.end(), splice.entries.begin(), splice.entries.end());
        resumeAt = splice.run.end;
    }
    copySource(resumeAt, source.entries.size());
}

void FrameRecord::assignPools(const FrameRecord& source) {
    number = source.number;
    complete = source.complete;
    windows = source.windows;
    clearContents();
    cluts = source.cluts;
    uploads = source.uploads;
}

// Every mark is dropped, because their indices would point into the old entries.
void FrameRecord::replaceEntries(std::span<const RecordEntry> replacement) {
    if (!complete || !admitsEntries(replacement.size())) {
        return;
    }
    entries.assign(replacement.begin(), replacement.end());
    slotStarts.clear();
    tableExits.clear();
    chainRuns.clear();
}

bool FrameRecord::admitsEntries(std::uint64_t count) {
    if (count <= kMaxEntries) {
        return true;
    }
    keplin::warn(kRecordChannel, "record {} reached {} entries; it is marked incomplete", number, kMaxEntries);
    markIncomplete();
    return false;
}

bool FrameRecord::admitsUploadPixels(std::uint64_t count) {
    if (uploads.size() + count <= kMaxPoolHalfwords) {
        return true;
    }
    keplin::warn(kRecordChannel, "record {} upload pool reached {} halfwords; it is marked incomplete", number,
                 kMaxPoolHalfwords);
    markIncomplete();
    return false;
}

void FrameRecord::reserveLike(const FrameRecord& other) {
    entries.reserve(other.entries.size());
    cluts.reserve(other.cluts.size());
    uploads.reserve(other.uploads.size());
    slotStarts.reserve(other.slotStarts.size());
    tableExits.reserve(other.tableExits.size());
    chainRuns.reserve(other.chainRuns.size());
    digest_.reserve(other.digest_.runs().size());
}

void FrameRecord::clearContents() {
    entries.clear();
    cluts.clear();
    uploads.clear();
    slotStarts.clear();
    tableExits.clear();
    chainRuns.clear();
    restartDigest();
}

// Handing out writable entries bumps their version. Restamping around it keeps the digest current,
// since the marks it lets callers write are ones no digest reads.
PrimitiveMarks FrameRecord::primitiveMarks() {
    const bool summed = digestCurrent();
    const std::span<RecordEntry> all = entries.edit();
    stampDigestIf(summed);
    return {PrimitiveMarks::Sealed{}, all};
}

FrameRecord::Digested FrameRecord::digested() const {
    if (!digestCurrent()) {
        return {};
    }
    return {digest_.runs(), digestedEntries_};
}

bool FrameRecord::digestCurrent() const {
    return entries.version() == digestedEntriesVersion_ && cluts.version() == digestedClutsVersion_;
}

// Stops at the first primitive whose palette is not pooled yet, and resumes there at the next
// call; other entry kinds are passed over.
bool FrameRecord::sumDigest() {
    if (!digestCurrent()) {
        return false;
    }
    // Reading through a const reference keeps the versioned vector from counting a write.
    const VersionedVector<RecordEntry>& summed = entries;  // reading must not take a new version
    for (; digestedEntries_ < summed.size(); ++digestedEntries_) {
        const auto* primitive = std::get_if<DrawPrimitive>(&summed[digestedEntries_]);
        if (primitive == nullptr) {
            continue;
        }
        const std::span<const std::uint16_t> palette = clut(*primitive);
        if (primitive->clut != DrawPrimitive::kNoClut && palette.empty()) {
            break;  // its palette is not in the pool yet: the judge reads it
        }
        digest_.add(*primitive, palette);
    }
    return true;
}

void FrameRecord::stampDigestIf(bool summed) {
    if (summed) {
        digestedEntriesVersion_ = entries.version();
        digestedClutsVersion_ = cluts.version();
    }
}

// The cleared digest is stamped with the current versions, since it matches an empty sum.
void FrameRecord::restartDigest() {
    digest_.clear();
    digestedEntries_ = 0;
    stampDigestIf(true);
}

}  // namespace psx::present
