#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "psx/core/Core.h"
#include "psx/present/owners/OwnerLedger.h"
#include "psx/present/owners/OwnershipVerdict.h"
#include "psx/present/record/FrameRecord.h"
#include "support/null_runtime.h"
#include "support/record_entries.h"

namespace {

using psx::present::DrawPrimitive;
using psx::present::FrameRecord;
using psx::present::GuestWriter;
using psx::present::OtSlot;
using psx::present::OwnerFinding;
using psx::present::OwnerReason;
using psx::present::OwnershipVerdict;
using psx::present::WriterKind;

// A 16x16 sprite at (x, y) of a 320x240 buffer whose drawing area and
// offset start at `offsetX`, as double buffering moves both.
DrawPrimitive sprite(std::int32_t x, std::int32_t y, std::uint32_t owner, std::optional<OtSlot> slot = std::nullopt,
                     std::int32_t offsetX = 0) {
    DrawPrimitive p = testsupport::sprite(x + offsetX, y, 16, 16);
    p.state.offsetX = offsetX;
    p.state.drawAreaX0 = offsetX;
    p.state.drawAreaX1 = 319 + offsetX;
    p.state.drawAreaY1 = 239;
    p.owner = owner;
    p.slot = slot;
    p.opcode = 0x64;
    p.commandAddress = 0x80100000 + 16 * static_cast<std::uint32_t>(x);
    return p;
}

FrameRecord recordOf(std::uint64_t number, std::initializer_list<DrawPrimitive> primitives) {
    FrameRecord record;
    record.number = number;
    for (const DrawPrimitive& p : primitives) {
        record.entries.emplace_back(p);
    }
    return record;
}

struct Verdict : ::testing::Test {
    std::unique_ptr<Core> core = testsupport::makeCore();
    psx::present::OwnerLedger& ledger = core->ownerLedger;
    OwnershipVerdict verdict;

    std::uint32_t writer(WriterKind kind, std::uint32_t block, std::uint32_t function = 0) {
        GuestWriter w;
        w.kind = kind;
        w.block = block;
        w.function = function;
        return ledger.intern(w);
    }
};

TEST_F(Verdict, EqualRecordsAreStillAndGroupsFollowWriterAndTable) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const std::uint32_t sameFunction = writer(WriterKind::guest, 0x80020080, 0x80020000);
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor, OtSlot{1, 7}), sprite(20, 10, sameFunction, OtSlot{1, 3}),
                                       sprite(30, 10, 0, OtSlot{2, 5}), sprite(40, 10, 0), sprite(50, 10, actor)});
    const FrameRecord b = recordOf(2, {sprite(10, 10, actor, OtSlot{1, 7}), sprite(20, 10, sameFunction, OtSlot{1, 3}),
                                       sprite(30, 10, 0, OtSlot{2, 5}), sprite(40, 10, 0), sprite(50, 10, actor)});
    EXPECT_TRUE(verdict.judge(a, b, ledger));
    EXPECT_TRUE(verdict.findings.empty());

    std::vector<OwnershipVerdict::Group> groups;
    OwnershipVerdict::collect(a, ledger, groups);
    ASSERT_EQ(groups.size(), 4u);
    // One function's blocks in one table are one group, whatever the block.
    EXPECT_EQ(groups[0].code, 0x80020000u);
    EXPECT_EQ(groups[0].table, 1u);
    EXPECT_EQ(groups[0].count, 2u);
    EXPECT_EQ(groups[0].bucketMin, 3u);
    EXPECT_EQ(groups[0].bucketMax, 7u);
    EXPECT_EQ(groups[0].owner, actor);
    EXPECT_EQ(groups[0].packet, 0x80100000u + 160);
    // Without a writer only the table tells groups apart.
    EXPECT_EQ(groups[1].kind, WriterKind::guest);
    EXPECT_EQ(groups[1].code, 0u);
    EXPECT_EQ(groups[1].table, 2u);
    EXPECT_EQ(groups[2].code, 0u);
    EXPECT_EQ(groups[2].table, OwnerFinding::kNoTable);
    EXPECT_EQ(groups[2].bucketMin, 0xFFFFFFFFu);
    EXPECT_EQ(groups[3].code, 0x80020000u);
    EXPECT_EQ(groups[3].table, OwnerFinding::kNoTable);
}

TEST_F(Verdict, WhatMovesWithTheDrawingOffsetIsStillAndWhatMovesAgainstItIsMoving) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const FrameRecord before = recordOf(1, {sprite(10, 10, actor, OtSlot{1, 4}), sprite(60, 10, actor, OtSlot{1, 9})});
    const FrameRecord scrolled =
        recordOf(2, {sprite(10, 10, actor, OtSlot{1, 4}, 320), sprite(60, 10, actor, OtSlot{1, 9}, 320)});
    EXPECT_TRUE(verdict.judge(before, scrolled, ledger));

    const FrameRecord moved =
        recordOf(3, {sprite(11, 10, actor, OtSlot{1, 4}, 320), sprite(60, 10, actor, OtSlot{1, 9}, 320)});
    EXPECT_FALSE(verdict.judge(scrolled, moved, ledger));
    ASSERT_EQ(verdict.findings.size(), 1u);
    const OwnerFinding& finding = verdict.findings[0];
    EXPECT_EQ(finding.reason, OwnerReason::Moving);
    EXPECT_EQ(finding.cause, psx::present::HeldCause::none);
    EXPECT_EQ(finding.writer, actor);
    EXPECT_EQ(finding.entry, 0u);
    EXPECT_EQ(finding.table, 1u);
    EXPECT_EQ(finding.bucketMin, 4u);
    EXPECT_EQ(finding.bucketMax, 9u);
    EXPECT_EQ(finding.primitives, 2u);
    EXPECT_EQ(finding.packet, 0x80100000u + 16 * 11);
    EXPECT_EQ(finding.command, 0x64);
}

TEST_F(Verdict, APaletteChangeIsAChange) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    DrawPrimitive textured = sprite(10, 10, actor);
    textured.textured = true;
    textured.clut = 16;
    FrameRecord a = recordOf(1, {textured});
    a.cluts.assign(32, 0x7FFF);
    FrameRecord b = a;
    b.number = 2;
    EXPECT_TRUE(verdict.judge(a, b, ledger));
    FrameRecord c = b;
    c.number = 3;
    c.cluts[16 + 15] = 0x001F;
    EXPECT_FALSE(verdict.judge(b, c, ledger));
    // Halfwords outside the primitive's palette do not count.
    FrameRecord d = c;
    d.number = 4;
    d.cluts[0] = 0;
    EXPECT_TRUE(verdict.judge(c, d, ledger));
}

TEST_F(Verdict, GroupsThatAppearOrVanishAreFoundAndPortWritesAreNamedSo) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const std::uint32_t dma = writer(WriterKind::block_dma, 0x80030040, 0x80030000);
    const std::uint32_t gp0 = writer(WriterKind::mmio_gp0, 0x80040040);
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor), sprite(20, 10, dma), sprite(30, 10, gp0)});
    const FrameRecord b = recordOf(2, {sprite(21, 10, dma), sprite(31, 10, gp0), sprite(40, 10, 0, OtSlot{5, 2})});
    EXPECT_FALSE(verdict.judge(a, b, ledger));
    ASSERT_EQ(verdict.findings.size(), 4u);
    // The newer record's groups in order, then the vanished ones.
    EXPECT_EQ(verdict.findings[0].reason, OwnerReason::Port);
    EXPECT_EQ(verdict.findings[0].writer, dma);
    EXPECT_EQ(verdict.findings[1].reason, OwnerReason::Port);
    EXPECT_EQ(verdict.findings[1].writer, gp0);
    EXPECT_EQ(verdict.findings[2].reason, OwnerReason::Moving);
    EXPECT_EQ(verdict.findings[2].writer, 0u);
    EXPECT_EQ(verdict.findings[2].table, 5u);
    EXPECT_EQ(verdict.findings[2].bucketMin, 2u);
    EXPECT_EQ(verdict.findings[2].primitives, 1u);
    EXPECT_EQ(verdict.findings[3].writer, actor);
    EXPECT_EQ(verdict.findings[3].primitives, 0u);
    EXPECT_EQ(verdict.findings[3].bucketMin, 0u);  // it never had a slot

    // One more primitive in a group is a change even when the others stay.
    const FrameRecord c =
        recordOf(3, {sprite(21, 10, dma), sprite(21, 10, dma), sprite(31, 10, gp0), sprite(40, 10, 0, OtSlot{5, 2})});
    EXPECT_FALSE(verdict.judge(b, c, ledger));
    ASSERT_EQ(verdict.findings.size(), 1u);
    EXPECT_EQ(verdict.findings[0].primitives, 2u);
}

TEST_F(Verdict, ConsecutivePairsReuseTheNewerRecordsGroups) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor)});
    const FrameRecord b = recordOf(2, {sprite(12, 10, actor)});
    const FrameRecord c = recordOf(3, {sprite(14, 10, actor)});
    verdict.judge(a, b, ledger);
    // Record 2 is not collected again: the groups kept from the last call
    // stand for it, so an impostor numbered 2 that draws like record 3 is
    // not taken for it.
    const FrameRecord impostor = recordOf(2, {sprite(14, 10, actor)});
    EXPECT_FALSE(verdict.judge(impostor, c, ledger));
    // Another pair starts afresh.
    const FrameRecord d = recordOf(7, {sprite(14, 10, actor)});
    EXPECT_TRUE(verdict.judge(d, c, ledger));
}

}  // namespace
