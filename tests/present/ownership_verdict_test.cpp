/*
 * Exercises OwnershipVerdict, which compares two frame records' draw primitives and reports the
 * groups that changed. collect sorts a record's primitives into groups by writer kind, the
 * writer's function and OT table, each with a count, bucket range, first owner and sample packet;
 * judge returns true when every group is unchanged and otherwise fills findings, newer groups
 * first, then vanished ones. sprite draws under a drawing offset so a scroll can be told from
 * movement, recordOf numbers a record, and the fixture's writer interns writers straight into the
 * ledger. The tests pin which primitive fields and palette entries count, and how judge reuses the
 * newer record's groups across consecutive calls.
 */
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
    // Built at x + offsetX so the position relative to the drawing offset stays x when the offset
    // moves.
    DrawPrimitive p = testsupport::sprite(x + offsetX, y, 16, 16);
    p.state.offsetX = offsetX;
    p.state.drawAreaX0 = offsetX;
    p.state.drawAreaX1 = 319 + offsetX;
    p.state.drawAreaY1 = 239;
    p.owner = owner;
    p.slot = slot;
    p.opcode = 0x64;
    // The packet address encodes x, so a finding's packet shows which primitive was sampled: x 10
    // gives 0x801000A0.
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
    // Each record holds an actor and a same-function writer in table 1, an unowned primitive in
    // table 2, one unowned without a slot, and the actor without a slot.
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor, OtSlot{1, 7}), sprite(20, 10, sameFunction, OtSlot{1, 3}),
                                       sprite(30, 10, 0, OtSlot{2, 5}), sprite(40, 10, 0), sprite(50, 10, actor)});
    const FrameRecord b = recordOf(2, {sprite(10, 10, actor, OtSlot{1, 7}), sprite(20, 10, sameFunction, OtSlot{1, 3}),
                                       sprite(30, 10, 0, OtSlot{2, 5}), sprite(40, 10, 0), sprite(50, 10, actor)});
    // Identical records: judge returns true and leaves no findings.
    EXPECT_TRUE(verdict.judge(a, b, ledger));
    EXPECT_TRUE(verdict.findings.empty());

    std::vector<OwnershipVerdict::Group> groups;
    OwnershipVerdict::collect(a, ledger, groups);
    // Groups come in order of first appearance; the actor's slot-less sprite is a group of its
    // own.
    ASSERT_EQ(groups.size(), 4u);
    // One function's blocks in one table are one group, whatever the block.
    EXPECT_EQ(groups[0].code, 0x80020000u);
    EXPECT_EQ(groups[0].table, 1u);
    EXPECT_EQ(groups[0].count, 2u);
    // Buckets span 3 to 7 from slots 7 and 3; owner and packet are those of the group's first
    // primitive.
    EXPECT_EQ(groups[0].bucketMin, 3u);
    EXPECT_EQ(groups[0].bucketMax, 7u);
    EXPECT_EQ(groups[0].owner, actor);
    EXPECT_EQ(groups[0].packet, 0x80100000u + 160);
    // Without a writer only the table tells groups apart.
    EXPECT_EQ(groups[1].kind, WriterKind::guest);
    EXPECT_EQ(groups[1].code, 0u);
    EXPECT_EQ(groups[1].table, 2u);
    EXPECT_EQ(groups[2].code, 0u);
    // No slot gives kNoTable and a bucketMin of 0xFFFFFFFF, as no bucket was seen.
    EXPECT_EQ(groups[2].table, OwnerFinding::kNoTable);
    EXPECT_EQ(groups[2].bucketMin, 0xFFFFFFFFu);
    EXPECT_EQ(groups[3].code, 0x80020000u);
    EXPECT_EQ(groups[3].table, OwnerFinding::kNoTable);
}

TEST_F(Verdict, WhatMovesWithTheDrawingOffsetIsStillAndWhatMovesAgainstItIsMoving) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const FrameRecord before = recordOf(1, {sprite(10, 10, actor, OtSlot{1, 4}), sprite(60, 10, actor, OtSlot{1, 9})});
    // Both the sprites and the offset move 320 to the right, as a double-buffer flip does.
    const FrameRecord scrolled =
        recordOf(2, {sprite(10, 10, actor, OtSlot{1, 4}, 320), sprite(60, 10, actor, OtSlot{1, 9}, 320)});
    EXPECT_TRUE(verdict.judge(before, scrolled, ledger));

    // Only the first sprite moves, one pixel against the offset.
    const FrameRecord moved =
        recordOf(3, {sprite(11, 10, actor, OtSlot{1, 4}, 320), sprite(60, 10, actor, OtSlot{1, 9}, 320)});
    // One group changed, so one finding.
    EXPECT_FALSE(verdict.judge(scrolled, moved, ledger));
    ASSERT_EQ(verdict.findings.size(), 1u);
    const OwnerFinding& finding = verdict.findings[0];
    EXPECT_EQ(finding.reason, OwnerReason::Moving);
    EXPECT_EQ(finding.cause, psx::present::HeldCause::none);
    EXPECT_EQ(finding.writer, actor);
    EXPECT_EQ(finding.entry, 0u);
    EXPECT_EQ(finding.table, 1u);
    // Buckets cover both slots, 4 and 9, and primitives count the newer group's two.
    EXPECT_EQ(finding.bucketMin, 4u);
    EXPECT_EQ(finding.bucketMax, 9u);
    EXPECT_EQ(finding.primitives, 2u);
    // The packet is the newer record's first primitive, at x 11: 0x80100000 + 176.
    EXPECT_EQ(finding.packet, 0x80100000u + 16 * 11);
    EXPECT_EQ(finding.command, 0x64);
}

TEST_F(Verdict, APaletteChangeIsAChange) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    DrawPrimitive textured = sprite(10, 10, actor);
    textured.textured = true;
    textured.clut = 16;
    FrameRecord a = recordOf(1, {textured});
    // All palette halfwords are equal, and b copies a, so the records match.
    a.cluts.assign(32, 0x7FFF);
    FrameRecord b = a;
    b.number = 2;
    EXPECT_TRUE(verdict.judge(a, b, ledger));
    FrameRecord c = b;
    c.number = 3;
    // Halfword 31 lies in the palette at 16 that the primitive uses.
    c.cluts[16 + 15] = 0x001F;
    EXPECT_FALSE(verdict.judge(b, c, ledger));
    // Halfwords outside the primitive's palette do not count.
    FrameRecord d = c;
    d.number = 4;
    d.cluts[0] = 0;
    EXPECT_TRUE(verdict.judge(c, d, ledger));
}

// A textured Gouraud quad whose every hashed field holds something.
DrawPrimitive quad(std::uint32_t owner) {
    DrawPrimitive p;
    p.kind = psx::present::PrimitiveKind::polygon;
    p.vertexCount = 4;
    p.textured = true;
    p.gouraud = true;
    for (std::size_t i = 0; i < p.vertices.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        // Each vertex differs in position and every drawn field is nonzero, so changing any one
        // can be seen.
        p.vertices[i] = {.x = 40 + 10 * n, .y = 30 - 5 * n, .r = 10, .g = 20, .b = 30, .u = 40, .v = 50};
        p.vertices[i].subX = 0.25f;
        p.vertices[i].subY = -0.5f;
    }
    p.state.offsetX = -16;
    p.state.offsetY = 8;
    p.state.drawAreaX1 = 319;
    p.state.drawAreaY1 = 239;
    p.state.texPageX = 640;
    p.state.blendMode = 1;
    p.clut = 0;
    p.clutAttribute = 0x7F00;
    p.owner = owner;
    p.opcode = 0x3C;
    return p;
}

TEST_F(Verdict, EveryDrawnFieldOfEveryVertexCountsAndNothingElseDoes) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    using Change = void (*)(DrawPrimitive&);
    const struct {
        const char* name;
        std::int32_t vertices;
        Change change;
        bool moving;
    } cases[] = {
        {"opcode", 4, [](DrawPrimitive& p) { p.opcode = 0x3E; }, true},
        {"vertex count", 4, [](DrawPrimitive& p) { p.vertexCount = 3; }, true},
        {"last vertex x", 4, [](DrawPrimitive& p) { p.vertices[3].x += 1; }, true},
        {"last vertex y", 4, [](DrawPrimitive& p) { p.vertices[3].y -= 1; }, true},
        {"first vertex blue", 4, [](DrawPrimitive& p) { p.vertices[0].b += 1; }, true},
        {"last vertex v", 4, [](DrawPrimitive& p) { p.vertices[3].v += 1; }, true},
        {"third vertex sub-pixel y", 3, [](DrawPrimitive& p) { p.vertices[2].subY = 0.5f; }, true},
        {"last vertex sub-pixel x", 4, [](DrawPrimitive& p) { p.vertices[3].subX = 0.0f; }, true},
        {"width", 4, [](DrawPrimitive& p) { p.width = 16; }, true},
        {"vertical flip", 4, [](DrawPrimitive& p) { p.flipV = true; }, true},
        {"drawing area bottom", 4, [](DrawPrimitive& p) { p.state.drawAreaY1 = 238; }, true},
        {"texture page", 4, [](DrawPrimitive& p) { p.state.texPageY = 256; }, true},
        {"blend mode", 4, [](DrawPrimitive& p) { p.state.blendMode = 2; }, true},
        {"CLUT attribute", 4, [](DrawPrimitive& p) { p.clutAttribute = 0x7F01; }, true},
        {"palette", 4, [](DrawPrimitive& p) { p.clut = 16; }, true},
        {"depth, sort and tag", 4,
         [](DrawPrimitive& p) {
             p.vertices[1].depth = 9.0f;
             p.vertices[1].sort = 3.0f;
             p.vertices[1].tag = 7;
         },
         false},
        {"vertex past the count", 3, [](DrawPrimitive& p) { p.vertices[3].x = 0; }, false},
    };
    std::uint64_t number = 0;
    for (const auto& c : cases) {
        // Each case changes one field of the second primitive; the first is the same in both
        // records.
        DrawPrimitive before = quad(actor);
        before.vertexCount = c.vertices;
        DrawPrimitive after = before;
        c.change(after);
        FrameRecord older = recordOf(++number, {quad(actor), before});
        FrameRecord newer = recordOf(++number, {quad(actor), after});
        // Halfword 31 differs from the rest, so moving the palette from 0 to 16 changes what it
        // holds.
        older.cluts.assign(32, 0x1234);
        older.cluts[31] = 0x4321;
        newer.cluts = older.cluts;
        // judge returns false when something moved.
        EXPECT_EQ(!verdict.judge(older, newer, ledger), c.moving) << c.name;
    }
}

TEST_F(Verdict, TheSamePrimitivesInAnotherOrderAreAChange) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor), sprite(20, 10, actor), sprite(30, 10, actor)});
    const FrameRecord b = recordOf(2, {sprite(20, 10, actor), sprite(10, 10, actor), sprite(30, 10, actor)});
    // Order counts within a group.
    EXPECT_FALSE(verdict.judge(a, b, ledger));
    ASSERT_EQ(verdict.findings.size(), 1u);
    // The finding counts the newer group's three primitives.
    EXPECT_EQ(verdict.findings[0].primitives, 3u);
}

TEST_F(Verdict, GroupsThatAppearOrVanishAreFoundAndPortWritesAreNamedSo) {
    const std::uint32_t actor = writer(WriterKind::guest, 0x80020040, 0x80020000);
    const std::uint32_t dma = writer(WriterKind::block_dma, 0x80030040, 0x80030000);
    const std::uint32_t gp0 = writer(WriterKind::mmio_gp0, 0x80040040);
    // The actor group vanishes in b, the dma and gp0 groups move, and an unowned group in table 5
    // appears.
    const FrameRecord a = recordOf(1, {sprite(10, 10, actor), sprite(20, 10, dma), sprite(30, 10, gp0)});
    const FrameRecord b = recordOf(2, {sprite(21, 10, dma), sprite(31, 10, gp0), sprite(40, 10, 0, OtSlot{5, 2})});
    EXPECT_FALSE(verdict.judge(a, b, ledger));
    ASSERT_EQ(verdict.findings.size(), 4u);
    // The newer record's groups in order, then the vanished ones.
    EXPECT_EQ(verdict.findings[0].reason, OwnerReason::Port);
    EXPECT_EQ(verdict.findings[0].writer, dma);
    // Changed groups of block-DMA and GP0 writers are reported as Port rather than Moving.
    EXPECT_EQ(verdict.findings[1].reason, OwnerReason::Port);
    EXPECT_EQ(verdict.findings[1].writer, gp0);
    EXPECT_EQ(verdict.findings[2].reason, OwnerReason::Moving);
    EXPECT_EQ(verdict.findings[2].writer, 0u);
    EXPECT_EQ(verdict.findings[2].table, 5u);
    EXPECT_EQ(verdict.findings[2].bucketMin, 2u);
    EXPECT_EQ(verdict.findings[2].primitives, 1u);
    // The vanished actor has no primitives in the newer record.
    EXPECT_EQ(verdict.findings[3].writer, actor);
    EXPECT_EQ(verdict.findings[3].primitives, 0u);
    EXPECT_EQ(verdict.findings[3].bucketMin, 0u);  // it never had a slot

    // One more primitive in a group is a change even when the others stay.
    const FrameRecord c =
        recordOf(3, {sprite(21, 10, dma), sprite(21, 10, dma), sprite(31, 10, gp0), sprite(40, 10, 0, OtSlot{5, 2})});
    EXPECT_FALSE(verdict.judge(b, c, ledger));
    // Only the dma group changed.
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
    // The kept groups of b (x 12) meet c (x 14): a change.
    EXPECT_FALSE(verdict.judge(impostor, c, ledger));
    // Another pair starts afresh.
    const FrameRecord d = recordOf(7, {sprite(14, 10, actor)});
    // d's number 7 is not the kept record 3, so d is collected afresh and draws like c.
    EXPECT_TRUE(verdict.judge(d, c, ledger));
}

}  // namespace
