#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/present/record/PrimitiveMarks.h"
#include "psx/present/record/RecordDigest.h"
#include "psx/present/record/RecordEntry.h"
#include "psx/present/record/RecordMarks.h"
#include "psx/present/record/RecordWindows.h"
#include "psx/present/record/VersionedVector.h"

namespace psx::present {

// Everything the guest GPU drew in one guest frame, in drawing order, with
// the CLUT and upload pools its entries point into and the marks that tie
// runs of entries to ordering-table slots, tables and packet chains. A plain
// value: copies own their storage. A record that reaches a limit warns once,
// becomes incomplete and empty, and ignores every later fill until `reset`.
// The entries and the CLUT pool are versioned, so that the digest the record
// keeps of its primitives can never be taken for current once something
// other than the record's own functions wrote them.
struct FrameRecord {
    static constexpr std::uint64_t kMaxEntries = 262'144;
    static constexpr std::uint64_t kMaxPoolHalfwords = 8'388'608;

    std::uint64_t number = 0;
    bool complete = true;
    VersionedVector<RecordEntry> entries;
    VersionedVector<std::uint16_t> cluts;
    std::vector<std::uint16_t> uploads;
    std::vector<SlotStart> slotStarts;
    std::vector<TableExit> tableExits;
    std::vector<ChainRun> chainRuns;
    std::optional<std::uint32_t> drawEntryField{};
    RecordWindows windows{};

    // Empties the record for a new frame, keeping the storage's capacity.
    void reset(std::uint64_t newNumber, bool isComplete);
    // Moves the whole record into `out` and keeps `out`'s storage, emptied
    // and grown at once to what was handed over: the next frame, about as
    // busy, then fills without regrowing its pools piece by piece.
    void handOver(FrameRecord& out);
    // Grows the storage at once to hold a record as large as `other`; never
    // shrinks it.
    void reserveLike(const FrameRecord& other);

    // Builds the entry in place from any alternative: entries are a few
    // hundred bytes, and a busy frame appends thousands of them. The entry
    // before it is final then, and is summed into the digest while it is
    // still in the cache.
    template <class Entry>
        requires std::constructible_from<RecordEntry, const Entry&>
    void append(const Entry& entry) {
        if (complete && admitsEntries(entries.size() + 1)) {
            const bool summed = sumDigest();
            entries.emplace_back(entry);
            stampDigestIf(summed);
        }
    }
    // A new draw primitive, value-initialised, for the caller to fill in
    // place before anything else is appended: built elsewhere, each of a
    // busy frame's thousands would be copied in once more. Null when the
    // record takes no more entries. Summed into the digest as an appended
    // entry is, once the next one comes.
    DrawPrimitive* appendPrimitive();
    // The last entry, to finish before anything else is appended (a quad
    // that takes its fourth vertex); null without entries.
    RecordEntry* editLast();
    // The primitives' presentation marks, which no digest reads.
    PrimitiveMarks primitiveMarks();
    // The palette's offset in the CLUT pool, or DrawPrimitive::kNoClut when
    // the record is (or just became) incomplete.
    std::uint32_t appendClut(std::span<const std::uint16_t> halfwords);
    // Stores the pixels in the upload pool and the upload, pointing at them.
    void appendUpload(VramUpload upload, std::span<const std::uint16_t> pixels);
    // The same with room in the pool for pixels the caller fills in later;
    // returns the pixels' offset, or none when the record took no upload.
    std::optional<std::uint32_t> appendUploadToFill(VramUpload upload);
    // Drops everything drawn and releases its memory; number, draw-entry
    // field and windows stay.
    void markIncomplete();

    const RecordEntry* last() const;
    void dropLast();

    void beginSlot(OtSlot slot, bool defaultWalk, const RecordDrawState& state);
    void exitTable(std::uint16_t table, const RecordDrawState& state);
    void beginChain(std::uint32_t link, const RecordDrawState& state);
    void endChain();

    // The primitive's palette, or empty when it has none inside the pool.
    std::span<const std::uint16_t> clut(const DrawPrimitive& primitive) const;
    // The upload's pixels, or empty when they do not lie inside the pool.
    std::span<const std::uint16_t> pixels(const VramUpload& upload) const;
    // The parity of the rows left undrawn by the last primitive or fill.
    std::optional<std::uint32_t> undrawnRowParity() const;

    // Becomes a copy of `source` whose listed chain runs are replaced by the
    // splices' entries; splices are sorted by their run's first entry and do
    // not overlap. The result has no marks.
    void splice(const FrameRecord& source, std::span<ChainSplice> splices);
    // Takes number, completeness, windows and both pools of `source`, with no
    // entries or marks; the draw-entry field stays.
    void assignPools(const FrameRecord& source);
    void replaceEntries(std::span<const RecordEntry> replacement);

    // The leading entries' draw primitives as digested runs of one writer
    // and table, and how many entries they cover: every entry but the last
    // when the record was filled by its own functions. A judge reads the
    // runs and sums only the entries after them. Covers nothing once
    // anything else wrote the entries or the CLUT pool.
    struct Digested {
        std::span<const SourceRun> runs;
        std::uint64_t entries = 0;
    };
    Digested digested() const;

    // The saved form, byte for byte; see FrameRecordFormat.cpp.
    void save(psx::platform::BlobWriter& writer) const;
    // On failure fills `error` and leaves the record empty with number 0.
    bool load(psx::platform::BlobReader& reader, std::string& error);
    // Checks that no entry or mark points outside the record and that every
    // entry's geometry stays within what the planner can handle.
    bool validate(std::string& error);

private:
    // False, warning and marking the record incomplete, when `count` entries
    // would pass kMaxEntries.
    bool admitsEntries(std::uint64_t count);
    // The same for `count` more halfwords in the upload pool.
    bool admitsUploadPixels(std::uint64_t count);
    void clearContents();

    // The digest was summed from the entries and CLUT pool as they are now.
    bool digestCurrent() const;
    // Sums every entry but the last into a current digest; false when the
    // digest is not current.
    bool sumDigest();
    // After a write that left every summed entry and palette as it was.
    void stampDigestIf(bool summed);
    void restartDigest();

    RecordDigest digest_;
    std::uint64_t digestedEntries_ = 0;
    std::uint64_t digestedEntriesVersion_ = 0;
    std::uint64_t digestedClutsVersion_ = 0;
};

}  // namespace psx::present
