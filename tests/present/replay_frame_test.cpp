// The replay frame over the guest draw section of guest/replay_section.c:
// which intervals are re-run at which t, how captures are filed under seals,
// and how an in-between record is assembled from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ReplayFixture.h"
#include "psx/frame/DisplayFieldRate.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/outline/OutlineFont.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "psx/present/replay/PacketChainWalker.h"
#include "psx/present/replay/ReplayFrame.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::DrawPrimitive;
using psx::present::FrameRecord;
using psx::present::GuestRedraw;
using psx::present::ReplayFrame;
using replaytest::ActorKind;

// The section draws the actor array into its chain; it owns the chain's head.
struct ChainSection final : psx::present::ReplaySection {
    ChainSection(replaytest::SectionMachine& machine, bool afterWait) : machine(machine), afterWait(afterWait) {}

    // Runs the guest's buildChain over the actors through redraw and logs the t it was called at,
    // or -1 outside a replay. It returns the new head from register 2, the MIPS return-value
    // register, and an empty result makes the frame count the replay as refused, as the run-end
    // test shows.
    std::optional<std::uint32_t> draw(Core& core, GuestRedraw& redraw) const override {
        ts.push_back(frame->replaying().value_or(-1.0f));
        if (relinkHead) {
            // A test can make the drawing relink another chain, which relink allows only during a
            // replay.
            frame->relink(*relinkHead);
        }
        if (drawsNothing) {
            return std::nullopt;
        }
        const std::uint32_t args[] = {machine.actors, machine.actorCount};
        if (!redraw.run(machine.buildChain, args)) {
            return std::nullopt;
        }
        return core.gpr(2);
    }
    // A link is the section's when it has the same RAM offset as head, so addresses that ramOffset
    // maps to one offset all match.
    bool linked(std::uint32_t link) const override { return psx::gpu::ramOffset(link) == psx::gpu::ramOffset(head); }
    // True makes the frame file captures under the second seal after the draw instead of the
    // first.
    bool submitsAfterWait() const override { return afterWait; }

    replaytest::SectionMachine& machine;
    bool afterWait;
    std::uint32_t head = 0;
    ReplayFrame* frame = nullptr;
    std::optional<std::uint32_t> relinkHead;  // a chain the drawing relinks
    bool drawsNothing = false;
    // mutable because draw is const; it gets one entry per call, holding the t replayed.
    mutable std::vector<float> ts;
};

// The word at offset 0, which moveSprite writes, and the word at offset 4 both move linearly
// between samples.
constexpr psx::present::MotionField kPosition[] = {{0, psx::present::Motion::linear},
                                                   {4, psx::present::Motion::linear}};
// The word at offset 8, under a full mask, is the track's key.
constexpr psx::present::KeyWord kKind[] = {{8, 0xFFFFFFFF}};

// A machine with the section, a track of the actors' positions and the replay frame over them.
struct Rig {
    explicit Rig(bool afterWait = false, psx::game::GameRuntime& runtime = testsupport::nullRuntime())
        : machine(runtime), section(machine, afterWait) {
        // fps60 must be on for the frame to re-run in-betweens; the fps60-off test shows nothing
        // is re-run without it.
        machine.game->mods.fps60 = 1;
        // A textured sprite at 100,50 and a triangle at 10,10.
        machine.setActors({{100, 50, ActorKind::sprite, 0x7FC0}, {10, 10, ActorKind::triangle, 0}});
        // The chain is built once here, and the head it returns is the one linked() accepts.
        section.head = machine.call(machine.buildChain, {machine.actors, machine.actorCount});
        track.name = "actors";
        track.address = machine.actors;
        track.fields = kPosition;
        track.fieldCount = 2;
        track.keys = kKind;
        track.keyCount = 1;
        // Two actors, 16 bytes apart.
        track.stride = 16;
        track.count = 2;
        // One track and no motion sources.
        frame = std::make_unique<ReplayFrame>(section, std::span(&track, 1),
                                              std::span<psx::present::MotionSource* const>{}, nullptr);
        section.frame = frame.get();
    }

    void advance(int fields) {
        // Moves the game clock on by the given number of display fields at the NTSC field rate; a
        // failure ends the test.
        ASSERT_TRUE(machine.game->timing.advanceDisplayFields({fields, 1}, psx::frame::kNtscFieldRate.milliHz()));
    }
    void moveSprite(std::int32_t x) {
        machine.core().mem_w32(machine.actors, static_cast<std::uint32_t>(x),
                               psx::cpu::ExecutableWriteSource::debugger);
    }

    // A frame drawn at 100, then one `fields` later at 200: the records sealed are 1 and 2.
    void drawTwice(int fields) {
        frame->beforeDraw(machine.core());
        frame->sealed(machine.core(), 1, true);
        advance(fields);
        moveSprite(200);
        // This second beforeDraw is where the re-runs between the two samples, with the sprite at
        // 100 and then 200, take place.
        frame->beforeDraw(machine.core());
        frame->sealed(machine.core(), 2, true);
    }

    // The record the guest's own draw of the chain makes, numbered `number`.
    FrameRecord sealedRecord(std::uint64_t number, int runs = 1) {
        FrameRecord record;
        record.reset(number, true);
        for (int i = 0; i < runs; ++i) {
            // Each run appends the whole chain from head again, so runs = 2 gives two runs of the
            // section's own chain.
            appendChain(record, section.head);
        }
        return record;
    }

    // The chain from `head` walked into the record as one chain run.
    void appendChain(FrameRecord& record, std::uint32_t head) {
        std::vector<psx::gpu::CapturedPacket> packets;
        std::vector<std::uint32_t> words;
        std::vector<std::optional<psx::gpu::GtePlace>> places;
        psx::present::PacketChainWalker(machine.core(), nullptr).capture(head, packets, words, places);
        std::vector<psx::present::RecordEntry> entries;
        // Decoding must succeed, with places lined up with words as the walker produced them.
        EXPECT_TRUE(psx::gpu::decodePackets(words, places, packets, {}, entries));
        const std::uint64_t first = record.entries.size();
        for (const auto& entry : entries) {
            record.append(entry);
        }
        // The run spans the entries this chain added, [first, end).
        record.chainRuns.push_back({head, first, record.entries.size(), {}});
    }

    replaytest::SectionMachine machine;
    ChainSection section;
    psx::present::MotionTrack track{};
    std::unique_ptr<ReplayFrame> frame;
    // A blank VRAM used to resolve the palettes of in-between primitives.
    std::vector<std::uint16_t> vram = std::vector<std::uint16_t>(1024 * 512);
};

struct ReplayFrameTest : Rig, ::testing::Test {};

TEST_F(ReplayFrameTest, ReRunsTwoToFourFieldIntervalsAtEachInBetween) {
    struct Case {
        int fields;
        std::vector<float> ts;
    };
    // With 2 fields there is one in-between at t = 1/2, and with 3 fields there are two, at 1/3
    // and 2/3. With 1 or 5 fields nothing is re-run, and the set has no fields and no previous
    // record.
    const Case cases[] = {{2, {0.5f}}, {3, {1.0f / 3, 2.0f / 3}}, {1, {}}, {5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Each case needs its own rig, so the clock and samples start fresh.
        Rig fresh;
        fresh.drawTwice(c.fields);
        EXPECT_EQ(fresh.section.ts, c.ts);
        const ReplayFrame::Set* set = fresh.frame->setFor(2);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->fields, c.ts.empty() ? 0 : c.fields);
        EXPECT_EQ(set->previous, c.ts.empty() ? std::nullopt : std::optional<std::uint64_t>(1));
        // replays(2) holds in every case, even where no interval was re-run.
        EXPECT_TRUE(fresh.frame->replays(2));
    }
}

TEST_F(ReplayFrameTest, TheReRunDrawsTheMotionBlendedAndLeavesTheGuestAsItWas) {
    drawTwice(2);
    const ReplayFrame::Set* set = frame->setFor(2);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->captures.size(), 1u);
    const ReplayFrame::Capture& capture = set->captures[0];
    // mainPackets counts the capture's packets from the section's own chain, both of them here.
    EXPECT_EQ(capture.mainPackets, 2u);
    EXPECT_EQ(capture.words[1], 50u << 16 | 150) << "the sprite halfway from 100 to 200";
    // The re-run wrote blended positions and ran the chain builder, yet afterwards guest memory
    // holds what it held before the re-run.
    EXPECT_EQ(machine.core().mem_r32(machine.actors), 200u);
    EXPECT_EQ(machine.core().mem_r32(section.head + 8), 50u << 16 | 100) << "the chain as the guest last built it";
}

TEST_F(ReplayFrameTest, NothingIsReRunAfterForgetOrWithFps60Off) {
    frame->beforeDraw(machine.core());
    // forget drops the earlier sample, so the next beforeDraw has nothing to pair with.
    frame->forget();
    advance(2);
    frame->beforeDraw(machine.core());
    EXPECT_TRUE(section.ts.empty());
    frame->sealed(machine.core(), 1, true);

    // With fps60 off nothing is re-run, and the tap's draw entry field, cleared below, stays
    // unset.
    machine.game->mods.fps60 = 0;
    machine.core().gpu->tap().record().drawEntryField.reset();
    advance(2);
    frame->beforeDraw(machine.core());
    advance(2);
    frame->beforeDraw(machine.core());
    EXPECT_TRUE(section.ts.empty());
    EXPECT_FALSE(machine.core().gpu->tap().record().drawEntryField);
    frame->sealed(machine.core(), 2, true);
    // Record 1 was sealed while fps60 was on, and record 2 after it was turned off.
    EXPECT_TRUE(frame->replays(1));
    EXPECT_FALSE(frame->replays(2));
}

TEST_F(ReplayFrameTest, AssemblesEachInBetweenOncePerSeal) {
    drawTwice(2);
    const FrameRecord earlier = sealedRecord(1);
    const FrameRecord later = sealedRecord(2);
    // Positions 0 and 2 of a 2-field interval are the records themselves, so only position 1
    // assembles an in-between.
    EXPECT_EQ(frame->at(later, earlier, 0, vram), nullptr);
    EXPECT_EQ(frame->at(later, earlier, 2, vram), nullptr);
    const FrameRecord* inBetween = frame->at(later, earlier, 1, vram);
    ASSERT_NE(inBetween, nullptr);
    ASSERT_EQ(inBetween->entries.size(), 2u);
    const auto& sprite = std::get<DrawPrimitive>(inBetween->entries[0]);
    // The sprite is blended halfway to 150, with a palette resolved from vram.
    EXPECT_EQ(sprite.vertices[0].x, 150);
    EXPECT_NE(sprite.clut, DrawPrimitive::kNoClut);
    // A second call returns the same record, since it is assembled once per seal.
    EXPECT_EQ(frame->at(later, earlier, 1, vram), inBetween);
}

// A loaded presenter numbers its records again from the state's: nothing the
// abandoned run filed or assembled under those numbers may come back.
TEST_F(ReplayFrameTest, ForgetDropsTheFiledCapturesAndTheAssembledInBetweens) {
    drawTwice(2);
    const FrameRecord earlier = sealedRecord(1);
    const FrameRecord later = sealedRecord(2);
    ASSERT_NE(frame->at(later, earlier, 1, vram), nullptr);

    frame->forget();
    EXPECT_EQ(frame->setFor(1), nullptr);
    EXPECT_EQ(frame->setFor(2), nullptr);
    EXPECT_FALSE(frame->replays(2));
    // covers no longer accepts the interval from record 1 to record 2 over 2 fields.
    EXPECT_FALSE(frame->covers({.record = 2, .previous = 1, .fields = 2}));
    EXPECT_EQ(frame->at(later, earlier, 1, vram), nullptr);

    frame->beforeDraw(machine.core());
    frame->sealed(machine.core(), 2, true);
    EXPECT_EQ(frame->setFor(2)->fields, 0) << "the first draw after a load has no earlier sample to pair with";
    EXPECT_EQ(section.ts.size(), 1u) << "only the re-run before the forget";
}

TEST_F(ReplayFrameTest, ALaterRecordWithTwoOwnedChainsWarnsOncePerPositionAndSeal) {
    drawTwice(2);
    const FrameRecord earlier = sealedRecord(1);
    const FrameRecord later = sealedRecord(2, 2);
    testsupport::LogCapture log;
    // The later record holds two runs of the section's head, so at refuses it; the repeat at the
    // same position and seal adds no second warning.
    EXPECT_EQ(frame->at(later, earlier, 1, vram), nullptr);
    EXPECT_EQ(frame->at(later, earlier, 1, vram), nullptr);
    const char* warning = "record 2 walked 2 chains, not exactly one of them the section's";
    EXPECT_EQ(log.count(warning), 1u);
    // A new seal lets the warning appear again.
    frame->sealed(machine.core(), 3, true);
    EXPECT_EQ(frame->at(later, earlier, 1, vram), nullptr);
    EXPECT_EQ(log.count(warning), 2u);
}

TEST_F(ReplayFrameTest, ARelinkedChainIsCapturedAndSplicedInPlaceOfItsRun) {
    constexpr std::uint32_t kOther = 0x80150000;
    // A one-packet chain whose link word gives 4 packet words and the end link.
    const std::uint32_t triangle[] = {4u << 24 | 0xFFFFFF, 0x20FF0000, 0, 8, 8u << 16};
    for (std::uint32_t i = 0; i < 5; ++i) {
        machine.core().mem_w32(kOther + 4 * i, triangle[i], psx::cpu::ExecutableWriteSource::debugger);
    }
    section.relinkHead = kOther;
    drawTwice(2);
    const ReplayFrame::Capture& capture = frame->setFor(2)->captures.at(0);
    ASSERT_EQ(capture.relinked.size(), 1u);
    EXPECT_EQ(capture.relinked[0].head, kOther);
    // The relinked chain's entry follows the main chain's two, spanning [2, 3).
    EXPECT_EQ(capture.relinked[0].first, 2u);
    EXPECT_EQ(capture.relinked[0].end, 3u);

    const FrameRecord earlier = sealedRecord(1);
    FrameRecord later = sealedRecord(2);
    // The later record walks the relinked chain too, so the capture can be spliced where that run
    // lies.
    appendChain(later, kOther);
    const FrameRecord* inBetween = frame->at(later, earlier, 1, vram);
    ASSERT_NE(inBetween, nullptr);
    ASSERT_EQ(inBetween->entries.size(), 3u);
    EXPECT_EQ(std::get<DrawPrimitive>(inBetween->entries[2]).packetAddress, kOther);

    testsupport::LogCapture log;
    // Sealing 3 first means the at call below assembles again instead of returning the earlier
    // result.
    frame->sealed(machine.core(), 3, true);
    const FrameRecord withoutIt = sealedRecord(2);
    EXPECT_EQ(frame->at(withoutIt, earlier, 1, vram), nullptr);
    EXPECT_TRUE(log.contains("record 2 walked no single chain from the relinked head 0x80150000"));
}

TEST_F(ReplayFrameTest, TheRunEndLineCountsReplayedRefusedShownAndHeldInBetweens) {
    drawTwice(2);
    const FrameRecord earlier = sealedRecord(1);
    // One interval replayed, with one in-between shown.
    ASSERT_NE(frame->at(sealedRecord(2), earlier, 1, vram), nullptr);
    // From here on draw returns nothing, so the re-run at 1/3 of the coming 3-field interval is
    // refused and the interval is shown as drawn.
    section.drawsNothing = true;
    advance(3);
    testsupport::LogCapture log;
    frame->beforeDraw(machine.core());
    EXPECT_TRUE(log.contains("[replay:warn] the draw section's replay at 1/3 refused; the interval is shown as drawn"));
    frame->sealed(machine.core(), 3, true);
    EXPECT_EQ(frame->setFor(3)->fields, 0);
    // Two chain runs make assembly hold this in-between, which is the held count in the report.
    EXPECT_EQ(frame->at(sealedRecord(2, 2), earlier, 1, vram), nullptr);
    frame->report();
    EXPECT_TRUE(
        log.contains("[replay] run-end: 1 interval(s) replayed (1 in-between(s)), 1 refused by the section; 1 "
                     "in-between(s) shown, 1 held at assembly"));
}

TEST_F(ReplayFrameTest, RelinkingOutsideAReplayIsABrokenContract) {
    // relink aborts when no replay is running; the section's draw calls it only during a re-run.
    EXPECT_DEATH(frame->relink(0x80123450), "chain 0x80123450 relinked outside a replay");
}

// A title whose one outline font is drawn by every packet of the section.
struct GlyphRuntime final : testsupport::NullRuntime {
    struct EveryPacket final : psx::present::OutlineGlyphs {
        // Font 0 is given for any packet address, so only texturing decides which primitives get
        // marked.
        std::optional<std::uint8_t> fontFor(std::uint32_t) const override { return 0; }
    };
    std::span<const psx::present::OutlineFont> outlineFonts(Core&) const override { return {&font, 1}; }
    const psx::present::OutlineGlyphs* outlineGlyphs(Core&) const override { return &table; }

    psx::present::OutlineFont font{.file = "fixture.ttf"};
    EveryPacket table;
};

struct GlyphRig {
    GlyphRuntime runtime;
    // Members are built in declaration order, so runtime exists before the rig that uses it.
    Rig rig{false, runtime};
};

TEST(ReplayFrameGlyphs, AnInBetweenMarksTheSectionsTexturedGlyphPacketsWithTheirFont) {
    GlyphRig glyphs;
    Rig& rig = glyphs.rig;
    rig.drawTwice(2);
    const FrameRecord earlier = rig.sealedRecord(1);
    const FrameRecord later = rig.sealedRecord(2);
    const FrameRecord* inBetween = rig.frame->at(later, earlier, 1, rig.vram);
    ASSERT_NE(inBetween, nullptr);
    ASSERT_EQ(inBetween->entries.size(), 2u);
    EXPECT_EQ(std::get<DrawPrimitive>(inBetween->entries[0]).outlineFont, 0) << "the textured sprite";
    EXPECT_EQ(std::get<DrawPrimitive>(inBetween->entries[1]).outlineFont, std::nullopt) << "the untextured triangle";
}

struct SubmitsAfterWait : Rig, ::testing::Test {
    // The section reports that it submits after a wait.
    SubmitsAfterWait() : Rig(true) {}
};

TEST_F(SubmitsAfterWait, CapturesAreFiledUnderTheSecondSealAfterTheDraw) {
    drawTwice(2);
    ASSERT_EQ(section.ts.size(), 1u);
    // Seal 2 gets no interval, because the capture from the draw before it waits for the next
    // seal.
    EXPECT_EQ(frame->setFor(2)->fields, 0);
    frame->sealed(machine.core(), 3, true);
    ASSERT_NE(frame->setFor(3), nullptr);
    // Seal 3 takes the 2-field interval and its single capture.
    EXPECT_EQ(frame->setFor(3)->fields, 2);
    EXPECT_EQ(frame->setFor(3)->captures.size(), 1u);
}

}  // namespace
