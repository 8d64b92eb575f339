/*
 * Checks that a FrameRecord filled through its own append, edit and drop functions keeps a running
 * digest of its entries and palettes, and that any other write drops it. The digest covers every
 * entry but the last, which may still be finished in place; digested().entries counts the entries
 * it covers and reads 0 once it is dropped. OwnershipVerdict::collect reads its groups from the
 * digest and the entries after it when one exists. Each test therefore collects once as the record
 * stands and once from a copy with the digest dropped, and requires the two lists to match.
 * OwnershipVerdict::judge compares two records and is checked against whether a write changed what
 * is drawn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "psx/core/Core.h"
#include "psx/gpu/device/GpuDevice.h"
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
using psx::present::OwnershipVerdict;
using psx::present::RecordEntry;
using Groups = std::vector<OwnershipVerdict::Group>;

// The groups as the verdict reads them from the record's digest and the
// entries after it, and as it reads them from every entry.
struct Collected {
    // Groups read with the record's digest in use.
    Groups viaDigest;
    // Groups read from a copy that has no digest, so from every entry.
    Groups walked;
};

Collected collectBothWays(const FrameRecord& record, const psx::present::OwnerLedger& ledger) {
    Collected collected;
    OwnershipVerdict::collect(record, ledger, collected.viaDigest);
    // A copy keeps the digest, as the copy test below checks, so the edit that follows is what
    // drops it.
    FrameRecord undigested = record;
    undigested.entries.edit();  // any write the record did not make drops the digest
    EXPECT_EQ(undigested.digested().entries, 0u);
    OwnershipVerdict::collect(undigested, ledger, collected.walked);
    return collected;
}

void expectSameGroups(const Groups& a, const Groups& b) {
    // The groups must match in number, order and every field, so a digest that summed one entry
    // differently shows up here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(a[i].sameGroup(b[i]));
        EXPECT_EQ(a[i].digest, b[i].digest);
        EXPECT_EQ(a[i].count, b[i].count);
        EXPECT_EQ(a[i].bucketMin, b[i].bucketMin);
        EXPECT_EQ(a[i].bucketMax, b[i].bucketMax);
        EXPECT_EQ(a[i].owner, b[i].owner);
        EXPECT_EQ(a[i].packet, b[i].packet);
        EXPECT_EQ(a[i].command, b[i].command);
    }
}

DrawPrimitive drawn(DrawPrimitive p, std::uint32_t owner, std::optional<OtSlot> slot = std::nullopt) {
    p.owner = owner;
    p.slot = slot;
    p.opcode = 0x24;
    // The command address follows the first vertex's x at 4 bytes per unit, so primitives built at
    // different x get different addresses.
    p.commandAddress = 0x80100000 + 4 * static_cast<std::uint32_t>(p.vertices[0].x);
    return p;
}

// Each test gets a fresh core whose OwnerLedger interns the writers; verdict is kept for judging
// pairs of records.
struct Digest : ::testing::Test {
    std::unique_ptr<Core> core = testsupport::makeCore();
    psx::present::OwnerLedger& ledger = core->ownerLedger;
    OwnershipVerdict verdict;

    // Interns a writer from a block and function address and returns the value used as a
    // primitive's owner.
    std::uint32_t writer(std::uint32_t block, std::uint32_t function) {
        GuestWriter w;
        w.block = block;
        w.function = function;
        return ledger.intern(w);
    }

    // Three primitives of two writers, the textured one through a palette,
    // filled as the GPU tap fills a record.
    FrameRecord appended() {
        FrameRecord record;
        record.reset(1, true);
        const std::vector<std::uint16_t> palette(16, 0x7C1F);
        DrawPrimitive textured = drawn(testsupport::triangle(30), writer(0x80020040, 0x80020000), OtSlot{1, 9});
        textured.textured = true;
        // appendClut returns the palette's index in the pool, and the textured primitive keeps
        // that index in clut.
        textured.clut = record.appendClut(palette);
        // The first two primitives share writer function 0x80020000 and the sprite comes from
        // another function, which gives the two groups checked below.
        record.append(drawn(testsupport::triangle(10), writer(0x80020040, 0x80020000), OtSlot{1, 4}));
        record.append(textured);
        record.append(drawn(testsupport::sprite(50, 5, 8, 8), writer(0x80030040, 0x80030000)));
        return record;
    }
};

TEST_F(Digest, ARecordFilledByItsOwnFunctionsIsDigestedToItsLastEntryAndCollectsAsItsEntriesDo) {
    const FrameRecord record = appended();
    EXPECT_EQ(record.digested().entries, 2u) << "the last entry may still be finished";
    const Collected collected = collectBothWays(record, ledger);
    ASSERT_EQ(collected.walked.size(), 2u);
    expectSameGroups(collected.viaDigest, collected.walked);
}

enum class Draws {
    same,
    other,
};

// Every write either keeps the digest, because it left every summed entry
// and palette as it was, or drops it; either way the verdict reads what the
// entries hold.
TEST_F(Digest, WritesOtherThanTheRecordsOwnDropTheDigestAndNoneLeavesItStale) {
    // keeps says whether the write leaves the digest in place; draws says whether judge should
    // still see the same drawing as before.
    const struct {
        const char* name;
        std::function<void(FrameRecord&)> write;
        bool keeps;
        Draws draws;
    } cases[] = {
        {"a palette appended", [](FrameRecord& r) { r.appendClut(std::vector<std::uint16_t>(16, 1)); }, true,
         Draws::same},
        {"a primitive appended", [](FrameRecord& r) { r.append(testsupport::sprite(90, 9, 4, 4)); }, true,
         Draws::other},
        {"a primitive filled in place, then another appended",
         [](FrameRecord& r) {
             *r.appendPrimitive() = drawn(testsupport::sprite(90, 9, 4, 4), 7);
             // Once another entry is appended after it, the primitive filled through
             // appendPrimitive is no longer last and falls under the digest.
             r.append(testsupport::triangle(60));
         },
         true, Draws::other},
        {"the last entry finished", [](FrameRecord& r) { std::get<DrawPrimitive>(*r.editLast()).vertices[0].x += 3; },
         true, Draws::other},
        {"the last entry dropped", [](FrameRecord& r) { r.dropLast(); }, true, Draws::other},
        {"presentation marks set",
         [](FrameRecord& r) {
             // Marks change neither the digest nor the verdict: this case keeps the digest and is
             // judged as the same drawing.
             r.primitiveMarks().forEach([](const DrawPrimitive&, psx::present::PrimitiveMarks::Marks& marks) {
                 marks.uiLayer = true;
                 marks.outlineFont = 1;
             });
         },
         true, Draws::same},
        {"a digested entry finished after two drops",
         [](FrameRecord& r) {
             // The digest covers the first two of three entries, and two drops leave only the
             // first, a digested entry. Editing it through editLast must therefore drop the
             // digest, unlike editing the undigested last entry in the case above.
             r.dropLast();
             r.dropLast();
             std::get<DrawPrimitive>(*r.editLast()).vertices[0].x += 3;
         },
         false, Draws::other},
        {"an entry written in place", [](FrameRecord& r) { std::get<DrawPrimitive>(r.entries[0]).vertices[1].y++; },
         false, Draws::other},
        {"an entry pushed directly", [](FrameRecord& r) { r.entries.push_back(testsupport::triangle(70)); }, false,
         Draws::other},
        {"a palette halfword written", [](FrameRecord& r) { r.cluts[3] = 0x001F; }, false, Draws::other},
        {"the pool replaced", [](FrameRecord& r) { r.cluts = std::vector<std::uint16_t>(16, 2); }, false, Draws::other},
        {"the entries replaced", [](FrameRecord& r) { r.replaceEntries(std::vector<RecordEntry>{}); }, false,
         Draws::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord record = appended();
        FrameRecord before = record;
        // The copy taken before the write is numbered 0, so the two records judged carry different
        // numbers.
        before.number = 0;
        c.write(record);
        // keeps is compared with whether any entries are still digested.
        EXPECT_EQ(record.digested().entries != 0, c.keeps);
        const Collected collected = collectBothWays(record, ledger);
        // Whether or not the digest survived, the verdict must read the same groups as a walk of
        // every entry.
        expectSameGroups(collected.viaDigest, collected.walked);
        // judge returns true only for the writes that leave the drawing as it was, such as
        // appending a palette or setting marks.
        EXPECT_EQ(OwnershipVerdict().judge(before, record, ledger), c.draws == Draws::same);
    }
}

TEST_F(Digest, CopiesAndHandedOverRecordsKeepTheirDigest) {
    FrameRecord record = appended();
    const FrameRecord copy = record;
    // A copy and an assignment both carry the digest of 2 entries with them.
    EXPECT_EQ(copy.digested().entries, 2u);
    FrameRecord assigned;
    assigned = copy;
    EXPECT_EQ(assigned.digested().entries, 2u);
    FrameRecord slot;
    // handOver moves the contents, digest included, into slot; the emptied record reads 0.
    record.handOver(slot);
    EXPECT_EQ(slot.digested().entries, 2u);
    EXPECT_EQ(record.digested().entries, 0u);
    // Of the two triangles appended next, only the first is digested, because the second is last.
    record.append(testsupport::triangle());
    record.append(testsupport::triangle(40));
    EXPECT_EQ(record.digested().entries, 1u) << "the emptied record digests what it is filled with next";
}

// The digest sums a palette once for the primitives after it that sample it
// too; whatever palette each primitive samples, the digest must agree with a
// walk of the entries, including a new record whose pool holds another
// palette where the last one sampled was.
TEST_F(Digest, PrimitivesThatShareOrChangePalettesAreDigestedAsTheirEntriesRead) {
    const std::uint32_t owner = writer(0x80020040, 0x80020000);
    // Builds a textured triangle at x that samples palette clut at the given depth; every one
    // shares a single owner and slot.
    const auto textured = [&](std::int32_t x, std::uint32_t clut, psx::present::TextureDepth depth) {
        DrawPrimitive p = drawn(testsupport::triangle(x), owner, OtSlot{1, 4});
        p.textured = true;
        p.clut = clut;
        p.state.textureDepth = depth;
        return p;
    };
    // Builds size halfwords that step by 7 from first, so different start values give different
    // contents.
    const auto palette = [](std::size_t size, std::uint16_t first) {
        std::vector<std::uint16_t> halfwords(size);
        for (std::size_t i = 0; i < size; ++i) {
            halfwords[i] = static_cast<std::uint16_t>(first + 7 * i);
        }
        return halfwords;
    };
    using psx::present::TextureDepth;
    FrameRecord record;
    // The same record is reset and refilled with a new number and new palettes at the same pool
    // positions, so nothing the digest held from the previous fill may carry over.
    for (const std::uint16_t first : {0x0100, 0x2200}) {
        SCOPED_TRACE(first);
        record.reset(first, true);
        const std::uint32_t a = record.appendClut(palette(16, first));
        const std::uint32_t b = record.appendClut(palette(16, first + 1));
        const std::uint32_t wide = record.appendClut(palette(256, first + 2));
        // The order is a twice, then b, then the 256-entry palette at 8-bit and then 4-bit depth,
        // then a again and an untextured triangle, so palettes are shared, changed and sampled at
        // two depths.
        for (const DrawPrimitive& p : {textured(10, a, TextureDepth::bits4), textured(20, a, TextureDepth::bits4),
                                       textured(30, b, TextureDepth::bits4), textured(40, wide, TextureDepth::bits8),
                                       textured(50, wide, TextureDepth::bits4), textured(60, a, TextureDepth::bits4),
                                       drawn(testsupport::triangle(70), owner, OtSlot{1, 4})}) {
            record.append(p);
        }
        record.append(psx::present::VramFill{});  // the last primitive is digested too
        // All seven primitives are digested because the fill is now last.
        ASSERT_EQ(record.digested().entries, 7u);
        const Collected collected = collectBothWays(record, ledger);
        // All seven share one owner, which gives a single group.
        ASSERT_EQ(collected.walked.size(), 1u);
        expectSameGroups(collected.viaDigest, collected.walked);
    }
}

// Two blocks of one function are one group; their runs join in record order.
TEST_F(Digest, RunsOfOneGroupJoinInOrderSoThatTheSameVerdictsFollowAsFromEveryEntry) {
    const std::uint32_t a = writer(0x80020040, 0x80020000);
    const std::uint32_t b = writer(0x80020080, 0x80020000);
    // other comes from a different function and forms its own group.
    const std::uint32_t other = writer(0x80050040, 0x80050000);
    const auto record = [&](std::uint64_t number, const std::vector<DrawPrimitive>& primitives, bool append) {
        FrameRecord r;
        r.reset(number, true);
        for (const DrawPrimitive& p : primitives) {
            // Appending keeps a digest and emplacing into entries directly leaves none, so both
            // ways of reading the verdict are judged.
            if (append) {
                r.append(p);
            } else {
                r.entries.emplace_back(p);
            }
        }
        r.append(psx::present::VramFill{});  // the last primitive is digested too
        return r;
    };
    const DrawPrimitive a1 = drawn(testsupport::triangle(10), a, OtSlot{1, 3});
    const DrawPrimitive a2 = drawn(testsupport::triangle(20), a, OtSlot{1, 4});
    const DrawPrimitive b1 = drawn(testsupport::triangle(30), b, OtSlot{1, 5});
    const DrawPrimitive o1 = drawn(testsupport::triangle(40), other, OtSlot{1, 6});
    // still says whether judge should find the drawing unchanged, which needs the a/b group's
    // primitives in the same order in both records wherever other's run splits them. For example,
    // a1, a2, o1, b1 against a1, o1, a2, b1 keeps the group order a1, a2, b1. By contrast, a1, o1,
    // b1, a2 against b1, o1, a1, a2 moves b1 to the front.
    const struct {
        const char* name;
        std::vector<DrawPrimitive> older;
        std::vector<DrawPrimitive> newer;
        bool still;
    } cases[] = {
        {"the same runs", {a1, o1, b1, a2}, {a1, o1, b1, a2}, true},
        {"the group's order split otherwise", {a1, a2, o1, b1}, {a1, o1, a2, b1}, true},
        {"two runs of the group swapped", {a1, o1, b1, a2}, {b1, o1, a1, a2}, false},
        {"two primitives of the group swapped across runs", {a1, a2, o1, b1}, {a1, b1, o1, a2}, false},
    };
    std::uint64_t number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool append : {true, false}) {
            // Every record built gets a new number.
            const FrameRecord older = record(++number, c.older, append);
            const FrameRecord newer = record(++number, c.newer, append);
            // An appended record digests every entry but the last, the closing fill; a directly
            // filled one has no digest.
            EXPECT_EQ(older.digested().entries, append ? older.entries.size() - 1 : 0);
            EXPECT_EQ(verdict.judge(older, newer, ledger), c.still) << (append ? "appended" : "filled directly");
        }
    }
}

// The tap finishes a quad's fourth vertex after appending its first
// triangle, and picks palettes out of its CLUT pool as it goes.
TEST_F(Digest, TheTapsRecordStaysDigestedThroughQuadsAndPalettes) {
    psx::gpu::GpuDevice device;
    // Each word is fed with the guest address it would come from, 4 bytes after the previous one.
    std::uint32_t address = 0x80010000;
    const auto feed = [&](std::initializer_list<std::uint32_t> words) {
        for (const std::uint32_t word : words) {
            device.gp0(word, {address, 0, 7, std::nullopt});
            address += 4;
        }
    };
    constexpr std::uint32_t kPage = 0x001A;
    constexpr std::uint32_t kClut = 480 << 6;
    // These state words come before any primitive and add no entries, as the count of five below
    // shows.
    feed({0xE1000000 | kPage, 0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    feed({0x28102030, 0x0064000A, 0x00640032, 0x0078000A, 0x00780032});  // flat quad
    feed({0x2D808080, 0x0082000A, kClut << 16 | 0x0000, 0x00820032, kPage << 16 | 0x000F, 0x0096000A, 0x0F00,
          0x00960032, 0x0F0F});                            // textured quad
    feed({0x7C808080, 0x00A00028, kClut << 16 | 0x0204});  // textured sprite
    feed({0x38000010, 0x0064003C, 0x00000020, 0x00640064, 0x00000030, 0x0078003C, 0x00000040,
          0x00780064});                          // Gouraud quad
    feed({0x02001F00, 0x00100013, 0x00080011});  // fill

    FrameRecord slot;
    device.sealRecord(slot);
    const FrameRecord& sealed = slot;  // reading through a const reference keeps the digest
    // Five entries: each quad counts as one entry, alongside the sprite and the fill.
    ASSERT_EQ(sealed.entries.size(), 5u);
    // Every entry but the last one, the fill, is digested, even though each quad's fourth vertex
    // was finished after its first triangle was appended.
    EXPECT_EQ(sealed.digested().entries, 4u);
    EXPECT_EQ(std::get<DrawPrimitive>(sealed.entries[3]).vertexCount, 4) << "the last quad was finished";
    const Collected collected = collectBothWays(sealed, ledger);
    expectSameGroups(collected.viaDigest, collected.walked);
}

}  // namespace
