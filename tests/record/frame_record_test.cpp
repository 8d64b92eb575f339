/*
 * Checks FrameRecord, a frame's list of entries together with its CLUT and upload pools and the
 * marks (slot starts, table exits, chain runs) that index into that list. Most cases start a
 * record with reset(number, true), append to it, and then check what the limits on entries and on
 * pool halfwords do: one warning, an emptied record marked incomplete, and silence until the next
 * reset. The other cases check that offsets and marks are taken from the current sizes, that
 * splice and replaceEntries rebuild the list under the same limit, and that handOver moves a
 * record whole.
 */
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "psx/present/record/FrameRecord.h"
#include "support/log_capture.h"
#include "support/record_entries.h"

namespace {

using namespace psx::present;
using namespace testsupport;

// The warning expected when record 7 passes the entry limit; the splice and replaceEntries test
// sets number to 7 so that it can expect the same text.
constexpr const char* kEntryLimitWarning = "[record:warn] record 7 reached 262144 entries; it is marked incomplete";

// Builds a record numbered 1 from the given entries in order, so each case below only has to list
// what it appends.
FrameRecord recordOf(std::initializer_list<RecordEntry> entries) {
    FrameRecord record;
    record.reset(1, true);
    for (const RecordEntry& entry : entries) {
        record.append(entry);
    }
    return record;
}

// Up to kMaxEntries appends keep the record complete; the next append triggers the warning. The
// later calls inside the capture check that nothing more is logged and that appendClut and
// appendPrimitive give their refusal values.
TEST(FrameRecord, TheEntryPastTheLimitWarnsOnceEmptiesTheRecordAndIsIgnoredFromThenOn) {
    FrameRecord record;
    record.reset(7, true);
    // These three fields are set before the overflow to show that clearing the record spares its
    // number, draw entry field and window margins.
    record.drawEntryField = 12;
    record.windows.margins = {40, 40};
    record.beginChain(0x80010000, {});
    for (std::uint64_t i = 0; i < FrameRecord::kMaxEntries; ++i) {
        record.append(fill());
    }
    ASSERT_EQ(record.entries.size(), FrameRecord::kMaxEntries);
    ASSERT_TRUE(record.complete);

    const auto lines = testsupport::captureLines("", [&] {
        record.append(fill());
        record.append(fill());
        record.beginSlot({}, true, {});
        EXPECT_EQ(record.appendClut(std::vector<std::uint16_t>(16)), DrawPrimitive::kNoClut);
        EXPECT_EQ(record.appendPrimitive(), nullptr);
    });
    EXPECT_EQ(lines, std::vector<std::string>{kEntryLimitWarning});
    EXPECT_FALSE(record.complete);
    EXPECT_TRUE(record.entries.empty());
    // Capacity 0 shows that the overflowing record frees its entry storage and does not just clear
    // it.
    EXPECT_EQ(record.entries.capacity(), 0u);
    EXPECT_TRUE(record.chainRuns.empty());
    EXPECT_TRUE(record.slotStarts.empty());
    EXPECT_EQ(record.number, 7u);
    EXPECT_EQ(record.drawEntryField, 12u);
    EXPECT_EQ(record.windows.margins.left, 40);

    // A reset starts a fresh, complete record, so appends count again from zero.
    record.reset(8, true);
    record.append(fill());
    EXPECT_EQ(record.entries.size(), 1u);
}

// Pools are sized by hand so that one append lands exactly on the limit or one halfword past it.
TEST(FrameRecord, PoolsTakeUpToTheirLimitAndNoMore) {
    FrameRecord record;
    record.reset(3, true);
    record.cluts.resize(FrameRecord::kMaxPoolHalfwords - 16);
    // 16 halfwords on top of kMaxPoolHalfwords - 16 fill the pool exactly, and the returned offset
    // is the old pool size, 8,388,608 - 16 = 8,388,592.
    EXPECT_EQ(record.appendClut(std::vector<std::uint16_t>(16, 0x1234)), 8'388'592u);
    EXPECT_TRUE(record.complete);

    record.reset(3, true);
    // One halfword more than above, so the same 16-halfword CLUT would end one past the limit and
    // is refused.
    record.cluts.resize(FrameRecord::kMaxPoolHalfwords - 15);
    std::vector<std::string> lines = testsupport::captureLines(
        "", [&] { EXPECT_EQ(record.appendClut(std::vector<std::uint16_t>(16)), DrawPrimitive::kNoClut); });
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[record:warn] record 3 CLUT pool reached 8388608 halfwords; it is marked incomplete"});
    EXPECT_FALSE(record.complete);
    EXPECT_TRUE(record.cluts.empty());

    record.reset(4, true);
    // A 2x1 upload needs 2 halfwords, one more than the remaining room.
    record.uploads.resize(FrameRecord::kMaxPoolHalfwords - 1);
    lines = testsupport::captureLines("", [&] { record.appendUpload({.width = 2, .height = 1}, {{1, 2}}); });
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[record:warn] record 4 upload pool reached 8388608 halfwords; it is marked incomplete"});
    EXPECT_FALSE(record.complete);

    record.reset(5, true);
    // appendUploadToFill reserves width * height = 4 halfwords against 3 free, so it returns
    // nullopt instead of an offset.
    record.uploads.resize(FrameRecord::kMaxPoolHalfwords - 3);
    lines = testsupport::captureLines(
        "", [&] { EXPECT_EQ(record.appendUploadToFill({.width = 2, .height = 2}), std::nullopt); });
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[record:warn] record 5 upload pool reached 8388608 halfwords; it is marked incomplete"});
    EXPECT_FALSE(record.complete);
}

TEST(FrameRecord, AnUploadPointsAtItsPixelsInThePool) {
    FrameRecord record;
    record.reset(1, true);
    // The offset 999 passed in is overwritten; an upload's offset is where its pixels land in the
    // pool, here 0.
    record.appendUpload({.x = 5, .y = 6, .width = 3, .height = 1, .offset = 999}, {{1, 2, 3}});
    record.appendUpload({.x = 8, .y = 6, .width = 1, .height = 2}, {{4, 5}});
    ASSERT_EQ(record.entries.size(), 2u);
    const auto& second = std::get<VramUpload>(record.entries[1]);
    EXPECT_EQ(std::get<VramUpload>(record.entries[0]).offset, 0u);
    // The second upload starts after the first one's 3 pixels.
    EXPECT_EQ(second.offset, 3u);
    EXPECT_EQ(std::vector(record.pixels(second).begin(), record.pixels(second).end()),
              (std::vector<std::uint16_t>{4, 5}));
    // Offset 2 plus 2x2 = 4 pixels reaches to 6, past the 5 pooled halfwords, so pixels() returns
    // an empty span and not a short one.
    EXPECT_TRUE(record.pixels({.width = 2, .height = 2, .offset = 2}).empty());

    // Room for pixels filled in later, at the offset given back.
    EXPECT_EQ(record.appendUploadToFill({.width = 2, .height = 2}), 5u);
    // The reserved upload is recorded as an entry as well, and the pool grows by its 4 halfwords
    // to 9.
    const auto& third = std::get<VramUpload>(record.entries[2]);
    EXPECT_EQ(third.offset, 5u);
    EXPECT_EQ(record.pixels(third).size(), 4u);
}

TEST(FrameRecord, APaletteIsFoundOnlyWhenItLiesWhollyInThePool) {
    FrameRecord record;
    record.reset(1, true);
    // A pool of 300 halfwords with the palette at 200 leaves 100 halfwords after it: enough for a
    // 4-bit palette of 16, but too few for an 8-bit one.
    record.cluts.resize(300);
    DrawPrimitive primitive = triangle();
    primitive.clut = 200;
    primitive.state.textureDepth = psx::present::TextureDepth::bits8;
    EXPECT_TRUE(record.clut(primitive).empty());
    primitive.state.textureDepth = psx::present::TextureDepth::bits4;
    EXPECT_EQ(record.clut(primitive).size(), 16u);
    primitive.clut = DrawPrimitive::kNoClut;
    EXPECT_TRUE(record.clut(primitive).empty());
}

TEST(FrameRecord, TheUndrawnRowParityComesFromTheLastPrimitiveOrFill) {
    DrawPrimitive evenRows = triangle();
    evenRows.state.undrawnRowParity = 0;
    const DrawPrimitive everyRow = triangle();
    struct Case {
        const char* name;
        FrameRecord record;
        std::optional<std::uint32_t> parity;
    };
    // Copies and uploads after a fill don't change the parity it set; a record with no primitive
    // or fill has none; and a last primitive that draws every row also gives nullopt.
    const Case cases[] = {
        {"fill then copies", recordOf({evenRows, fill(1), copy(), copy()}), 1},
        {"uploads only", recordOf({VramUpload{}, VramUpload{}}), std::nullopt},
        {"every row drawn last", recordOf({evenRows, everyRow}), std::nullopt},
        {"empty", recordOf({}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record.undrawnRowParity(), c.parity) << c.name;
    }
}

TEST(FrameRecord, MarksStandAtTheEntryCountAndAChainRunClosesOnlyWhenEnded) {
    FrameRecord record;
    record.reset(1, true);
    // endChain with no chain open adds no run.
    record.endChain();
    EXPECT_TRUE(record.chainRuns.empty());
    record.append(fill());
    record.beginSlot({2, 9}, false, {});
    record.beginChain(0x80020000, {});
    record.append(fill());
    record.append(fill());
    record.endChain();
    record.exitTable(2, {});
    record.beginChain(0x80030000, {});
    record.append(fill());

    ASSERT_EQ(record.slotStarts.size(), 1u);
    // Each mark holds the entry count at the moment it is made: one fill preceded beginSlot, so
    // the slot starts at entry 1.
    EXPECT_EQ(record.slotStarts[0].entry, 1u);
    EXPECT_EQ(record.slotStarts[0].slot, (OtSlot{2, 9}));
    EXPECT_EQ(record.tableExits.at(0).entry, 3u);
    ASSERT_EQ(record.chainRuns.size(), 2u);
    EXPECT_EQ(record.chainRuns[0].first, 1u);
    EXPECT_EQ(record.chainRuns[0].end, 3u);
    // The second chain is never ended, so its run stays at first == end == 3 although a fill was
    // appended after it began.
    EXPECT_EQ(record.chainRuns[1].first, 3u);
    EXPECT_EQ(record.chainRuns[1].end, 3u);
}

// The fill's x tells which entry is which.
std::vector<std::int32_t> fillXs(const FrameRecord& record) {
    std::vector<std::int32_t> xs;
    for (const RecordEntry& entry : record.entries) {
        xs.push_back(std::get<VramFill>(entry).x);
    }
    return xs;
}

// Fill i has x = i, so fillXs of this record reads 0, 1, ..., count - 1.
FrameRecord numberedFills(std::int32_t count) {
    FrameRecord record;
    record.reset(5, true);
    for (std::int32_t i = 0; i < count; ++i) {
        record.append(VramFill{.x = i});
    }
    return record;
}

TEST(FrameRecord, SpliceReplacesChainRunsAndDropsTheMarks) {
    FrameRecord source = numberedFills(10);
    source.cluts = {1, 2, 3};
    source.drawEntryField = 4;
    source.beginChain(0x80010000, {});

    // With no splices, the copy takes the entries, pools and draw entry field but not the source's
    // chain runs.
    FrameRecord copy;
    copy.splice(source, {});
    EXPECT_EQ(fillXs(copy), fillXs(source));
    EXPECT_TRUE(copy.chainRuns.empty());
    EXPECT_EQ(copy.cluts, source.cluts);
    EXPECT_EQ(copy.drawEntryField, 4u);

    const std::vector<RecordEntry> replacement{VramFill{.x = 100}, VramFill{.x = 101}, VramFill{.x = 102},
                                               VramFill{.x = 103}};
    // The run [2, 4) covers fills 2 and 3; four replacements take their place, so the list grows
    // from 10 to 12.
    std::vector<ChainSplice> splices{{.run = {.first = 2, .end = 4}, .entries = replacement}};
    FrameRecord spliced;
    spliced.splice(source, splices);
    EXPECT_EQ(fillXs(spliced), (std::vector<std::int32_t>{0, 1, 100, 101, 102, 103, 4, 5, 6, 7, 8, 9}));
    // splice writes back into each ChainSplice the index where its replacement now begins in the
    // result.
    EXPECT_EQ(splices[0].at, 2u);
}

TEST(FrameRecord, SpliceAndReplaceEntriesPastTheLimitLeaveAnIncompleteRecord) {
    FrameRecord source = numberedFills(4);
    source.number = 7;
    const std::vector<RecordEntry> many(FrameRecord::kMaxEntries - 2, VramFill{});
    // Replacing 1 entry of the 4 with kMaxEntries - 2 entries gives 3 + kMaxEntries - 2 =
    // kMaxEntries + 1, one past the limit.
    std::vector<ChainSplice> splices{{.run = {.first = 1, .end = 2}, .entries = many}};
    FrameRecord spliced;
    std::vector<std::string> lines = testsupport::captureLines("", [&] { spliced.splice(source, splices); });
    EXPECT_EQ(lines, std::vector<std::string>{kEntryLimitWarning});
    EXPECT_FALSE(spliced.complete);
    EXPECT_TRUE(spliced.entries.empty());

    // Widening the run to [1, 3) removes 2 entries, giving 2 + kMaxEntries - 2 = kMaxEntries
    // exactly, which is accepted even on the record that the failed splice left empty.
    splices[0].run.end = 3;
    spliced.splice(source, splices);
    EXPECT_EQ(spliced.entries.size(), FrameRecord::kMaxEntries);

    FrameRecord replaced = numberedFills(1);
    replaced.number = 7;
    const std::vector<RecordEntry> tooMany(FrameRecord::kMaxEntries + 1, VramFill{});
    lines = testsupport::captureLines("", [&] { replaced.replaceEntries(tooMany); });
    EXPECT_EQ(lines, std::vector<std::string>{kEntryLimitWarning});
    EXPECT_FALSE(replaced.complete);
}

TEST(FrameRecord, ReplaceEntriesKeepsThePoolsAndAssignPoolsKeepsTheDrawEntryField) {
    // Three fills, a pool of two upload halfwords and one slot mark, so the checks below can see
    // which of them replaceEntries keeps.
    FrameRecord record = numberedFills(3);
    record.uploads = {9, 9};
    record.beginSlot({}, true, {});
    const std::vector<RecordEntry> replacement{VramFill{.x = 50}};
    record.replaceEntries(replacement);
    EXPECT_EQ(fillXs(record), std::vector<std::int32_t>{50});
    EXPECT_TRUE(record.slotStarts.empty());
    EXPECT_EQ(record.uploads.size(), 2u);

    FrameRecord target;
    target.drawEntryField = 77;
    // assignPools copies the pools and the record number into target but leaves its entries empty
    // and its own draw entry field of 77.
    target.assignPools(record);
    EXPECT_TRUE(target.entries.empty());
    EXPECT_EQ(target.uploads, record.uploads);
    EXPECT_EQ(target.number, record.number);
    EXPECT_EQ(target.drawEntryField, 77u);
}

// Sealing hands the frame's record to a presenter slot and takes the slot's
// old storage for the next frame: the handed record must arrive whole, and
// the next one must have room for as much, so a steady game's recording
// never grows its pools again.
TEST(FrameRecord, AHandedOverRecordArrivesWholeAndLeavesItsSuccessorRoomForAsMuch) {
    FrameRecord record = numberedFills(40);
    record.appendClut(std::vector<std::uint16_t>(64, 7));
    record.appendUpload(VramUpload{.width = 16, .height = 16}, std::vector<std::uint16_t>(256, 9));
    record.beginSlot({1, 2}, true, {});
    record.exitTable(1, {});
    record.beginChain(0x80010000, {});
    record.drawEntryField = 6;
    record.windows.margins = {8, 8};
    // The saved bytes of the full record are the reference that the slot must match after the
    // hand-over.
    psx::platform::BlobWriter before;
    record.save(before);
    // The slot starts with two entries of its own, so an equal save proves handOver replaced them
    // rather than adding to them.
    FrameRecord slot = numberedFills(2);

    record.handOver(slot);

    psx::platform::BlobWriter after;
    slot.save(after);
    EXPECT_EQ(after.take(), before.take());
    EXPECT_TRUE(record.entries.empty() && record.cluts.empty() && record.uploads.empty());
    EXPECT_TRUE(record.slotStarts.empty() && record.tableExits.empty() && record.chainRuns.empty());
    // Each container that the record is left with has at least as much capacity as the slot now
    // fills.
    EXPECT_GE(record.entries.capacity(), slot.entries.size());
    EXPECT_GE(record.cluts.capacity(), slot.cluts.size());
    EXPECT_GE(record.uploads.capacity(), slot.uploads.size());
    EXPECT_GE(record.slotStarts.capacity(), slot.slotStarts.size());
    EXPECT_GE(record.tableExits.capacity(), slot.tableExits.size());
    EXPECT_GE(record.chainRuns.capacity(), slot.chainRuns.size());
}

}  // namespace
