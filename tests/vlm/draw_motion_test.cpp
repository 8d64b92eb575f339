// The title's motion rules on the stub's machine: tests write what the rules
// read (actor and part lists, model tables, posed parts, the scene list and
// the kind table) into guest RAM and check what blends, what pairs and what
// is left alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/SideEffectJournal.h"
#include "game/render/ActorLiveness.h"
#include "game/render/ActorMotion.h"
#include "game/render/PartLiveness.h"
#include "game/render/PartMotion.h"
#include "game/render/SpinnerMotion.h"
#include "psx/present/motion/GteControlBlend.h"
#include "vlm/replay_machine.h"

namespace {

using Words = std::array<std::uint32_t, 8>;
using vlmtest::ReplayMachine;

// Guest words the motion rules read: per-model table pointers 4 bytes apart, the zero-terminated
// actor and part lists, and the words holding the scene list's and kind table's addresses.
constexpr std::uint32_t kModelTables = 0x800C7268;
constexpr std::uint32_t kActorList = 0x800B18A8;
constexpr std::uint32_t kPartList = 0x800A4298;
constexpr std::uint32_t kSceneListWord = 0x800BB3CC;
constexpr std::uint32_t kKindTableWord = 0x800A1274;
// Free RAM of the stub for the tables a test makes.
constexpr std::uint32_t kScratch = 0x80180000;
// A device register whose read pops the GPU's read FIFO.
constexpr std::uint32_t kGpuRead = 0x1F801810;

// Actor records are 152 bytes apart and part records 108, e.g. actor(2) = 0x800C2EA0 + 304 =
// 0x800C2FD0.
constexpr std::uint32_t actor(std::uint32_t i) { return 0x800C2EA0 + 152 * i; }
constexpr std::uint32_t part(std::uint32_t i) { return 0x800A9618 + 108 * i; }

// Records every device access made while it lives.
struct DeviceWatch {
    // journal is declared before scope, so it is constructed first and destroyed last; the scope
    // records into it for as long as the watch lives.
    explicit DeviceWatch(Core& core) : scope(core, journal) {}
    bool touched() const { return !journal.effects().empty(); }

    psx::cpu::SideEffectJournal journal{psx::cpu::SideEffectMode::original};
    psx::cpu::SideEffectJournal::Scope scope;
};

// A model table at `table` for model `model`: its part range and one clip of `frames` frames.
void writeModel(ReplayMachine& m, std::uint32_t model, std::uint32_t table, std::uint16_t firstPart,
                std::uint16_t endPart, std::uint32_t clip = 0, std::uint16_t frames = 0) {
    // Layout written: the halfwords at +4 and +6 hold the first and end part indices, and word 8 +
    // 4*clip points at a clip record whose halfword +4 is the frame count. frames 0 writes no clip
    // pointer. The record always sits at table + 0x100, so one table can carry one clip.
    m.write(kModelTables + 4 * model, table);
    m.writeHalf(table + 4, firstPart);
    m.writeHalf(table + 6, endPart);
    if (frames != 0) {
        const std::uint32_t record = table + 0x100;
        m.write(table + 8 + 4 * clip, record);
        m.writeHalf(record + 4, frames);
    }
}

// Writes entries as consecutive words, followed by a 0 word as the terminator.
void writeList(ReplayMachine& m, std::uint32_t list, const std::vector<std::uint32_t>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        m.write(list + 4 * static_cast<std::uint32_t>(i), entries[i]);
    }
    m.write(list + 4 * static_cast<std::uint32_t>(entries.size()), 0);
}

Words blendActor(const vlm::ActorMotion& rule, const Words& earlier, const Words& later, float t) {
    Words out{};
    rule.blend({actor(0), earlier, later}, t, out);
    return out;
}

// Model 3 plays clip 2 (ten frames) on pose layer 1 and nothing on layer 2.
constexpr std::uint32_t kModel = 3;
constexpr std::uint32_t kClip = 2;
// Frame positions are 16.16 fixed point, so ten frames is 10 * 65536.
constexpr std::uint32_t kTenFrames = 10 * 65536;

// The clip goes in the high half of word 4 and the model in the low half of word 5, with 0xFFFF
// above it. Word 6 is the frame and word 7 is layer 2's value, fixed at 7 frames.
Words posed(std::uint32_t frame, std::uint32_t clip = kClip) {
    return {0, 0, 0, 0, clip << 16, 0xFFFF0000 | kModel, frame, 7 * 65536};
}

TEST(ActorMotion, AFrameBlendsTheShortWayRoundItsLoopOnlyWhileItsClipStays) {
    ReplayMachine m;
    // The count's top bit is no part of it.
    writeModel(m, kModel, kScratch, 0, 0, kClip, 0x8000 | 10);
    const vlm::ActorMotion rule(m.core());
    struct Case {
        const char* name;
        Words earlier;
        Words later;
        std::uint32_t frame;
    };
    // First case: 622592 is 9.5 frames and 32768 is 0.5, so going forward through the loop's end
    // the midpoint is 10.0, which wraps to 0. Second: from 0 to 5 frames, forward, gives 2.5
    // frames = 163840. Third: from 1 frame to 9 the short way meets at 0. In the last four cases
    // nothing is blended and the later frame is kept.
    const Case cases[] = {
        {"forward through the loop's end", posed(622592), posed(32768), 0},
        {"half the loop goes forward", posed(0), posed(kTenFrames / 2), 163840},
        {"backward the short way", posed(65536), posed(kTenFrames - 65536), 0},
        {"a changed clip", posed(0, 1), posed(65536), 65536},
        {"no clip", posed(0, 0xFFFF), posed(65536, 0xFFFF), 65536},
        {"an earlier frame past the clip", posed(kTenFrames), posed(65536), 65536},
        {"a later frame past the clip", posed(0), posed(kTenFrames), kTenFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Words out = blendActor(rule, c.earlier, c.later, 0.5f);
        EXPECT_EQ(out[6], c.frame);
        EXPECT_EQ(out[7], c.later[7]) << "layer 2 plays nothing";
    }

    Words earlier = posed(0);
    Words later = posed(0);
    earlier[0] = static_cast<std::uint32_t>(-10);
    later[0] = 30;
    // The high halves go from 0x100 to 0x300 and meet at 0x200. The low halves go from 0x0FF0 to
    // 0x0030, 0x40 apart the short way through 0x1000, so they meet at 0x1010, kept above a full
    // turn rather than wrapped. Word 0 goes from -10 to 30 and meets at 10.
    earlier[3] = 0x0100'0FF0;
    later[3] = 0x0300'0030;
    earlier[4] |= 0x0FFC;
    later[4] |= 0x0004;
    const Words out = blendActor(rule, earlier, later, 0.5f);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[3], 0x0200'1010u) << "each angle the short way, the low one past a full turn";
    EXPECT_EQ(out[4], kClip << 16 | 0x1000) << "the angle past a full turn, the clip the later one";
    EXPECT_EQ(out[5], later[5]);
}

TEST(ActorMotion, AFrameCountIsZeroWhereTheModelTableOrClipIsMissingOrOutsideRam) {
    ReplayMachine m;
    const vlm::ActorMotion rule(m.core());
    const vlm::ActorMotion::PoseLayer layer = vlm::ActorMotion::kPoseLayers[0];
    // Zero when the model's table pointer is 0, then again when the table has no clip word.
    EXPECT_EQ(rule.frameCount(posed(0), layer), 0u) << "no model table";
    writeModel(m, kModel, kScratch, 0, 0);
    EXPECT_EQ(rule.frameCount(posed(0), layer), 0u) << "no clip record";
    writeModel(m, kModel, kScratch, 0, 0, kClip, 12);
    EXPECT_EQ(rule.frameCount(posed(0), layer), 12u);

    DeviceWatch watch(m.core());
    // A clip pointer of kGpuRead - 4 would put the frame-count halfword at +4 on the GPU read
    // register; the rule must reject it without reading.
    m.write(kScratch + 8 + 4 * kClip, kGpuRead - 4);
    EXPECT_EQ(rule.frameCount(posed(0), layer), 0u) << "a clip pointer into the GPU's registers";
    // A table at kGpuRead - 8 - 4*kClip would put its clip word exactly on kGpuRead.
    m.write(kModelTables + 4 * kModel, kGpuRead - 8 - 4 * kClip);
    EXPECT_EQ(rule.frameCount(posed(0), layer), 0u) << "a model table in the GPU's registers";
    EXPECT_FALSE(watch.touched());
}

TEST(PartMotion, TheMatrixTurnsAsARotationAndItsSpareHalfIsTheLaterOne) {
    // The identity, then a quarter turn about z; halfway is an eighth turn, not a shrunken blend.
    constexpr std::uint32_t kOne = 0x1000;
    constexpr std::uint32_t kMinusOne = 0xF000;
    // Words 0–2 are the translation. Words 3–6 and the low half of word 7 hold the nine matrix
    // entries as 16-bit halves in 4.12 fixed point, where kOne is 1. The high half of word 7 is
    // the spare.
    const Words earlier{0, 100, 0, kOne, 0, kOne, 0, 0x1111'0000 | kOne};
    const Words later{20, 100, 0, kMinusOne << 16, kOne << 16, 0, 0, 0x2222'0000 | kOne};
    Words out{};
    vlm::PartMotion{}.blend({part(0), earlier, later}, 0.5f, out);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[1], 100u);
    // cos 45° in 4.12 is 4096 * 0.7071 ≈ 2896; the negative sine is its 16-bit two's complement.
    constexpr std::uint32_t kCos45 = 2896;
    constexpr std::uint32_t kMinusSin45 = 0x10000 - 2896;
    EXPECT_EQ(out[3], kMinusSin45 << 16 | kCos45);
    EXPECT_EQ(out[4], kCos45 << 16);
    EXPECT_EQ(out[5], kCos45);
    // The spare half comes from the later words unblended.
    EXPECT_EQ(out[7], 0x2222'0000 | kOne);
}

TEST(ActorLiveness, AResetActorSitsOutOneSampleAndOnlyTheFirst64ListedArePresent) {
    ReplayMachine m;
    vlm::ActorLiveness liveness;
    writeList(m, kActorList, {actor(0), actor(1)});
    liveness.sample(m.core());
    EXPECT_TRUE(liveness.live(actor(0)));
    EXPECT_TRUE(liveness.live(actor(1)));
    EXPECT_FALSE(liveness.live(actor(2))) << "not listed";

    // A new incarnation of actor 0 makes it absent for exactly the next sample, after which it is
    // present again.
    m.session().actorIncarnations.begin(actor(0));
    liveness.sample(m.core());
    EXPECT_FALSE(liveness.live(actor(0))) << "reset since the previous sample";
    EXPECT_TRUE(liveness.live(actor(1)));
    liveness.sample(m.core());
    EXPECT_TRUE(liveness.live(actor(0)));

    // 70 entries, the second repeating the first: 64 distinct end at entry 64.
    std::vector<std::uint32_t> entries;
    for (std::uint32_t i = 0; i < 70; ++i) {
        // Entries 0 and 1 are both kScratch, so the 64 distinct addresses are entries 0 and 2 to
        // 64; entry 65 is the first past the limit.
        entries.push_back(i == 1 ? kScratch : kScratch + 4 * i);
    }
    writeList(m, kActorList, entries);
    liveness.sample(m.core());
    EXPECT_TRUE(liveness.live(entries[64]));
    EXPECT_FALSE(liveness.live(entries[65]));
}

// Actor i of the part list showing `model`, still or playing a clip.
void writeActor(ReplayMachine& m, std::uint32_t i, std::uint16_t model, bool still = true) {
    // 0xFFFF at +0x12 marks a still actor and any other value one playing a clip. +0x14 is the
    // model, and +0x16 is set to 0xFFFF.
    m.writeHalf(actor(i) + 0x12, still ? 0xFFFF : 1);
    m.writeHalf(actor(i) + 0x14, model);
    m.writeHalf(actor(i) + 0x16, 0xFFFF);
}

TEST(PartLiveness, APartIsLiveWhileOneStillActorIncarnationOwnsIt) {
    ReplayMachine m;
    vlm::PartLiveness liveness;
    // Model 5 owns parts 2 up to, but not including, 4; model 6 claims 150 to 200, but the part
    // table ends at 160; models 7 and 8 own 10–12 and 20–22.
    writeModel(m, 5, kScratch, 2, 4);
    writeModel(m, 6, kScratch + 0x200, 150, 200);
    writeModel(m, 7, kScratch + 0x400, 10, 12);
    writeModel(m, 8, kScratch + 0x600, 20, 22);
    writeActor(m, 0, 5);
    writeActor(m, 1, 6);
    writeActor(m, 2, 7);
    writeActor(m, 3, 7);
    // Actor 4 plays a clip, so model 8's parts get no still owner.
    writeActor(m, 4, 8, false);
    writeList(m, kPartList, {actor(0), actor(1), actor(2), actor(3), actor(4)});
    liveness.sample(m.core());
    EXPECT_FALSE(liveness.live(part(1)));
    EXPECT_TRUE(liveness.live(part(2))) << "newly owned";
    EXPECT_TRUE(liveness.live(part(3)));
    EXPECT_FALSE(liveness.live(part(4)));
    EXPECT_TRUE(liveness.live(part(159)));
    EXPECT_FALSE(liveness.live(part(160))) << "the end index stops at the table's";
    // Model 7 is shown by actors 2 and 3, so neither owns its parts.
    EXPECT_FALSE(liveness.live(part(10))) << "two actors show the model";
    EXPECT_FALSE(liveness.live(part(20))) << "the model plays a clip";

    liveness.sample(m.core());
    EXPECT_TRUE(liveness.live(part(2))) << "the same owner";
    m.session().actorIncarnations.begin(actor(0));
    liveness.sample(m.core());
    EXPECT_FALSE(liveness.live(part(2))) << "the owner was reset";
    liveness.sample(m.core());
    EXPECT_TRUE(liveness.live(part(2)));
    // Actor 9 takes model 5 over from actor 0; a change of owner makes part 2 sit out this sample.
    writeActor(m, 9, 5);
    writeList(m, kPartList, {actor(9), actor(1)});
    liveness.sample(m.core());
    EXPECT_FALSE(liveness.live(part(2))) << "another actor owns it";
    EXPECT_TRUE(liveness.live(part(150)));
}

TEST(PartLiveness, AListedPointerOutsideRamGivesNoEntry) {
    ReplayMachine m;
    vlm::PartLiveness liveness;
    writeModel(m, 5, kScratch, 2, 4);
    writeActor(m, 0, 5);
    // The first entry would put its model halfword (+0x14) on kGpuRead. It is skipped without a
    // read, and actor 0 after it still counts.
    writeList(m, kPartList, {kGpuRead - 0x14, actor(0)});
    DeviceWatch watch(m.core());
    liveness.sample(m.core());
    EXPECT_FALSE(watch.touched());
    EXPECT_TRUE(liveness.live(part(2)));
}

// The scene list at kScratch + 0x1000, the kind table at + 0x2000, and the
// spinner objects after them: entry i's kind leads to record `records[i]`.
struct Scene {
    // Points the title's scene-list and kind-table words at the scratch tables.
    explicit Scene(ReplayMachine& m) : m(m) {
        m.write(kSceneListWord, kSceneList);
        m.write(kKindTableWord, kKindTable);
    }

    void entries(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& kindAndRecord) {
        // The list starts with a halfword count. Entries are 16 bytes apart from +16, with the
        // kind in their first byte. Each kind's object, 0x40 apart, points at +16 to a sub-object
        // at +0x20, whose word at +20 is the record. An entry's kind therefore fixes its record,
        // so two entries of one kind share the last record written.
        m.writeHalf(kSceneList, static_cast<std::uint16_t>(kindAndRecord.size()));
        for (std::uint32_t i = 0; i < kindAndRecord.size(); ++i) {
            const auto [kind, record] = kindAndRecord[i];
            const std::uint32_t object = kObjects + 0x40 * kind;
            m.core().mem_w8(kSceneList + 16 + 16 * i, kind, vlmtest::kMapped);
            m.write(kKindTable + 4 + 4 * kind, object);
            m.write(object + 16, object + 0x20);
            m.write(object + 0x20 + 20, record);
        }
    }
    void angles(std::uint32_t record, std::uint32_t angles, std::uint32_t angle) {
        m.write(record + 12, angles);
        m.write(record + 16, angle);
    }

    static constexpr std::uint32_t kSceneList = kScratch + 0x1000;
    static constexpr std::uint32_t kKindTable = kScratch + 0x2000;
    static constexpr std::uint32_t kObjects = kScratch + 0x3000;
    ReplayMachine& m;
};

constexpr std::uint32_t kRecordA = kScratch + 0x8000;
constexpr std::uint32_t kRecordB = kScratch + 0x8100;

// The spinners' write at t = 0.5 inside a sandbox, and the two words of each record as written.
struct Written {
    psx::present::MotionSource::Written counts;
    std::array<std::uint32_t, 4> words;
};

// The words are read while the GuestRedraw sandbox lives; when it ends the writes are rolled back,
// as the first spinner test checks.
Written writeHalfway(ReplayMachine& m, const vlm::SpinnerMotion& spinners) {
    psx::present::GuestRedraw redraw(m.core());
    Written written{spinners.write(redraw, 0.5f), {}};
    written.words = {m.word(kRecordA + 12), m.word(kRecordA + 16), m.word(kRecordB + 12), m.word(kRecordB + 16)};
    return written;
}

TEST(SpinnerMotion, SpinnersOfKind48AndUpBlendTheirAnglesWhenTheirIndexAndRecordStayed) {
    ReplayMachine m;
    Scene scene(m);
    vlm::SpinnerMotion spinners;
    scene.entries({{47, kRecordB}, {48, kRecordA}});
    scene.angles(kRecordA, 0x0100'0FF0, 0xAAAA'0100);
    scene.angles(kRecordB, 0, 0);
    spinners.sample(m.core());
    // Record A's +12 goes from 0x0100'0FF0 to 0x0200'0010, which meets at 0x0180'1000 through the
    // full turn. Its +16 low half goes from 0x0100 to 0x0200 and meets at 0x0180, with the high
    // half 0xBBBB taken from the later word. Record B, of kind 47, keeps its later words.
    scene.angles(kRecordA, 0x0200'0010, 0xBBBB'0200);
    scene.angles(kRecordB, 0x0100'0100, 0x0100);
    spinners.sample(m.core());
    Written written = writeHalfway(m, spinners);
    EXPECT_EQ(written.counts.items, 1u);
    EXPECT_EQ(written.counts.unpaired, 0u);
    EXPECT_EQ(written.words, (std::array<std::uint32_t, 4>{0x0180'1000, 0xBBBB'0180, 0x0100'0100, 0x0100}))
        << "kind 47 is no spinner";
    EXPECT_EQ(m.word(kRecordA + 12), 0x0200'0010u) << "the sandbox rolled the write back";

    // Entry 1 moves to index 2; a new record at index 1.
    scene.entries({{47, kRecordB}, {49, kRecordB}, {48, kRecordA}});
    spinners.sample(m.core());
    written = writeHalfway(m, spinners);
    EXPECT_EQ(written.counts.items, 2u);
    EXPECT_EQ(written.counts.unpaired, 2u);
    EXPECT_EQ(written.words, (std::array<std::uint32_t, 4>{0x0200'0010, 0xBBBB'0200, 0x0100'0100, 0x0100}));
}

TEST(SpinnerMotion, TwoEntriesOnOneRecordPairSeparately) {
    ReplayMachine m;
    Scene scene(m);
    vlm::SpinnerMotion spinners;
    scene.entries({{48, kRecordA}, {50, kRecordA}});
    scene.angles(kRecordA, 0, 0);
    spinners.sample(m.core());
    // Each entry pairs at its own index and blends record A's +12 from 0 to 0x0100'0100, meeting
    // at 0x0080'0080.
    scene.angles(kRecordA, 0x0100'0100, 0x0100);
    spinners.sample(m.core());
    const Written written = writeHalfway(m, spinners);
    EXPECT_EQ(written.counts.items, 2u);
    EXPECT_EQ(written.counts.unpaired, 0u);
    EXPECT_EQ(written.words[0], 0x0080'0080u);
}

TEST(SpinnerMotion, AMissingSceneListOrKindTableOrAPointerOutsideRamGivesNoSpinner) {
    ReplayMachine m;
    Scene scene(m);
    vlm::SpinnerMotion spinners;
    scene.entries({{48, kRecordA}});
    struct Case {
        const char* name;
        std::uint32_t word;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"no scene list", kSceneListWord, 0},
        {"no kind table", kKindTableWord, 0},
        {"an object in the GPU's registers", Scene::kKindTable + 4 + 4 * 48, kGpuRead - 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case breaks one word, samples twice so a pair could form, checks that no device was
        // touched and nothing was written, then restores the word for the next case.
        const std::uint32_t kept = m.word(c.word);
        m.write(c.word, c.value);
        DeviceWatch watch(m.core());
        spinners.sample(m.core());
        spinners.sample(m.core());
        EXPECT_FALSE(watch.touched());
        const Written written = writeHalfway(m, spinners);
        EXPECT_EQ(written.counts.items, 0u);
        EXPECT_EQ(written.counts.unpaired, 0u);
        m.write(c.word, kept);
    }
}

}  // namespace
