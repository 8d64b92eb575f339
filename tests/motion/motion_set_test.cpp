/*
 * Tests MotionSet. It samples guest arrays of records described by MotionTracks. It pairs each
 * record in the latest sample with the one before it by address and masked key words, plus an
 * optional extra RecordKey. During a GuestRedraw it writes blended field words into guest RAM,
 * leaving unpaired records at their current words. The order of calls is sample, sample, write,
 * then settle. Counts collect as pending per interval; settle(true) adds them to the totals,
 * settle(false) discards them, and report prints the totals. MotionSource objects sample and write
 * themselves and are counted after the tracks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "keplin/little_endian.h"
#include "psx/core/Core.h"
#include "psx/present/motion/MotionLiveness.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/motion/RecordKey.h"
#include "psx/present/motion/TransformRule.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::ByteTest;
using psx::present::GuestRedraw;
using psx::present::KeyWord;
using psx::present::Motion;
using psx::present::MotionCount;
using psx::present::MotionField;
using psx::present::MotionSet;
using psx::present::MotionSource;
using psx::present::MotionTrack;

// Records of 16 bytes: +0 id, +4 position (linear), +8 angles, +12 a state byte, +13 a kind byte.
constexpr std::uint32_t kArray = 0x80010000;
constexpr std::uint32_t kStride = 16;
// The key is the word at offset 0, masked to its low 16 bits.
constexpr KeyWord kIdKey{0, 0xFFFF};
constexpr MotionField kFields[] = {{4, Motion::linear}, {8, Motion::angles12}};

MotionTrack actors(std::uint32_t count = 4) {
    return {.name = "actors",
            .address = kArray,
            .fields = kFields,
            .fieldCount = 2,
            .keys = &kIdKey,
            .keyCount = 1,
            .stride = kStride,
            .count = count};
}

// host_ptr gives a host pointer to the guest bytes, so these helpers skip any memory-write path of
// the core.
void poke(Core& core, std::uint32_t address, std::uint32_t value) {
    keplin::store_le32(core.host_ptr({address, 4}), value);
}

std::uint32_t peek(Core& core, std::uint32_t address) { return keplin::load_le32(core.host_ptr({address, 4})); }

void record(Core& core, std::uint32_t index, std::uint32_t id, std::uint32_t position, std::uint32_t angle) {
    const std::uint32_t at = kArray + index * kStride;
    poke(core, at, id);
    poke(core, at + 4, position);
    poke(core, at + 8, angle);
}

// Record 0 pairs because 0x70001 masks to 1: position 0→100 gives 50, angle 0xFFF→0x001 gives
// 0x1000. Record 1's key changes from 2 to 9, so it stays at 300. Record 2 gives 200→400 = 300 and
// 0→0x10 = 8.
TEST(MotionSet, PairsRecordsByAddressAndKeysAndBlendsTheirWords) {
    const auto core = testsupport::makeCore();
    const MotionTrack tracks[] = {actors(3)};
    MotionSet set(tracks, {});
    record(*core, 0, 1, 0, 0x0FFF);
    record(*core, 1, 2, 100, 0);
    record(*core, 2, 3, 200, 0);
    set.sample(*core);
    record(*core, 0, 0x70001, 100, 0x0001);  // the key's mask hides the high half
    record(*core, 1, 9, 300, 0);             // another record took the slot
    record(*core, 2, 3, 400, 0x0010);
    set.sample(*core);

    // The sandbox undoes the writes when it closes: look while it lives.
    const auto lines = testsupport::captureLines("motion", [&] {
        GuestRedraw redraw(*core);
        set.write(redraw, 0.5f);
        EXPECT_EQ(peek(*core, kArray + 4), 50u);
        EXPECT_EQ(peek(*core, kArray + 8), 0x1000u);
        EXPECT_EQ(peek(*core, kArray + kStride + 4), 300u) << "an unpaired record keeps the current frame's words";
        EXPECT_EQ(peek(*core, kArray + 2 * kStride + 4), 300u);
        EXPECT_EQ(peek(*core, kArray + 2 * kStride + 8), 8u);
    });
    EXPECT_TRUE(testsupport::anyLineContains(lines, "[motion] actors: 2 of 3 records paired at t=0.50"));
    EXPECT_EQ(set.pending()[0].total, 3u);
    EXPECT_EQ(set.pending()[0].unpaired, 1u);

    // pairedRecord returns the field words of both samples for a paired record, and nothing for an
    // unpaired one. A track equal in content but not one the set was built from finds nothing.
    const auto paired = set.pairedRecord(tracks[0], kArray + 2 * kStride);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->from[0], 200u);
    EXPECT_EQ(paired->to[0], 400u);
    EXPECT_FALSE(set.pairedRecord(tracks[0], kArray + kStride));
    const MotionTrack stranger = actors(3);
    EXPECT_FALSE(set.pairedRecord(stranger, kArray + 2 * kStride)) << "a track of another set";

    // Pending counts move into the totals and pending is cleared.
    set.settle(true);
    EXPECT_EQ(set.pending()[0].total, 0u);
    EXPECT_EQ(set.totals()[0].total, 3u);
    EXPECT_EQ(set.totals()[0].unpaired, 1u);
    const auto report = testsupport::captureLines("", [&] { set.report(); });
    EXPECT_TRUE(testsupport::anyLineContains(report, "[motion] run-end: actors: 1 of 3 record draw(s) unpaired"));
}

TEST(MotionSet, AfterForgetNothingPairsUntilTwoSamplesAreHeld) {
    const auto core = testsupport::makeCore();
    const MotionTrack tracks[] = {actors(2)};
    MotionSet set(tracks, {});
    record(*core, 0, 1, 0, 0);
    record(*core, 1, 2, 0, 0);
    set.sample(*core);
    set.sample(*core);
    EXPECT_EQ(set.samples(), 2);
    // Sample counts are 2 before forget and 1 after it, and one sample is too few to pair
    // anything.
    set.forget();
    record(*core, 0, 1, 10, 0);
    set.sample(*core);
    EXPECT_EQ(set.samples(), 1);
    EXPECT_FALSE(set.pairedRecord(tracks[0], kArray));
    {
        GuestRedraw redraw(*core);
        set.write(redraw, 0.5f);
        EXPECT_EQ(peek(*core, kArray + 4), 10u);
    }
    EXPECT_EQ(set.pending()[0].unpaired, 2u);
    // Both records were counted unpaired, but settle(false) throws the interval away.
    set.settle(false);
    EXPECT_EQ(set.totals()[0].total, 0u) << "a refused interval is not counted";
}

struct SkipSecond : psx::present::MotionLiveness {
    void sample(Core&) override { ++samples; }
    // Only the record at index 1 counts as dead.
    bool live(std::uint32_t record) const override { return record != kArray + kStride; }
    int samples = 0;
};

struct IdPlusOne : psx::present::RecordKey {
    // The key is the record's first word plus one, so it changes whenever the id does.
    std::uint32_t keyOf(Core& core, std::uint32_t record) const override { return peek(core, record) + 1; }
};

TEST(MotionSet, SamplesTheRecordsTheTrackDescribes) {
    struct Case {
        const char* name;
        std::function<void(Core&, MotionTrack&)> setup;
        std::uint64_t sampled;
    };
    // Static, so a captureless lambda can point at it. Only one case uses it, and its two sample
    // calls give the final count of 2.
    static SkipSecond liveness;
    static constexpr MotionField kFar[] = {{12, Motion::linear}};
    // The totals: count 2 stops after two records. The marker byte 0xF3 at record 2 ends the array
    // there. Records 0, 2 and 3 pass the filter. Index 1 is dead. The pointer at 0x80000100 leads
    // to all four. 0x1F000000 yields none.
    const Case cases[] = {
        {"the count bounds the array", [](Core&, MotionTrack& t) { t.count = 2; }, 2},
        {"an end marker ends it",
         [](Core& core, MotionTrack& t) {
             t.endMarker = ByteTest{12, 0xF0, 0xFF, true};
             core.host_ptr({kArray + 2 * kStride + 12, 1})[0] = 0xF3;
         },
         2},
        {"a filter skips records outside it",
         [](Core& core, MotionTrack& t) {
             t.filter = ByteTest{13, 1, 1, true};
             for (std::uint32_t i : {0u, 2u, 3u}) {
                 core.host_ptr({kArray + i * kStride + 13, 1})[0] = 1;
             }
         },
         3},
        {"the liveness judge skips dead records", [](Core&, MotionTrack& t) { t.liveness = &liveness; }, 3},
        {"an indirect track reads the array's address",
         [](Core& core, MotionTrack& t) {
             t.indirect = true;
             t.address = 0x80000100;
             poke(core, t.address, kArray);
         },
         4},
        {"an array outside guest storage samples nothing", [](Core&, MotionTrack& t) { t.address = 0x1F000000; }, 0},
        {"a record whose read passes RAM's end stops the array",
         [](Core&, MotionTrack& t) {
             // Strides of 8 but a field at 12: the fourth record's field would lie past RAM.
             t.address = 0x801FFFE0;
             t.stride = 8;
             t.fields = kFar;
             t.fieldCount = 1;
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto core = testsupport::makeCore();
        for (std::uint32_t i = 0; i < 4; ++i) {
            record(*core, i, i + 1, 10 * i, 0);
        }
        MotionTrack tracks[] = {actors()};
        c.setup(*core, tracks[0]);
        MotionSet set(tracks, {});
        set.sample(*core);
        set.sample(*core);
        GuestRedraw redraw(*core);
        set.write(redraw, 0.5f);
        EXPECT_EQ(set.pending()[0].total, c.sampled);
        EXPECT_EQ(set.pending()[0].unpaired, 0u);
    }
    EXPECT_EQ(liveness.samples, 2);
}

TEST(MotionSet, AnExtraKeyThatChangedUnpairsTheRecord) {
    const auto core = testsupport::makeCore();
    static const IdPlusOne extra;
    static constexpr MotionField kPosition[] = {{4, Motion::linear}};
    MotionTrack track = actors(1);
    track.keyCount = 0;  // only the extra key tells records apart
    track.extraKey = &extra;
    track.fields = kPosition;
    track.fieldCount = 1;
    const MotionTrack tracks[] = {track};
    MotionSet set(tracks, {});
    record(*core, 0, 1, 0, 0);
    set.sample(*core);
    record(*core, 0, 2, 100, 0);
    set.sample(*core);
    {
        GuestRedraw redraw(*core);
        set.write(redraw, 0.5f);
        // The extra key goes from 2 to 3, so the record stays unpaired and keeps 100.
        EXPECT_EQ(peek(*core, kArray + 4), 100u);
    }
    EXPECT_EQ(set.pending()[0].unpaired, 1u);
}

TEST(MotionSet, ARuleBlendsTheRecordAsAWhole) {
    const auto core = testsupport::makeCore();
    static const psx::present::TransformRule rule(false, false);
    static constexpr MotionField kTransform[] = {{0, Motion::linear},  {4, Motion::linear},  {8, Motion::linear},
                                                 {12, Motion::linear}, {16, Motion::linear}, {20, Motion::linear},
                                                 {24, Motion::linear}, {28, Motion::linear}};
    const MotionTrack tracks[] = {
        {.name = "camera", .address = kArray, .fields = kTransform, .fieldCount = 8, .rule = &rule, .count = 1}};
    MotionSet set(tracks, {});
    const std::uint32_t identity[8] = {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, 1000};
    const std::uint32_t quarter[8] = {0xF000'0000, 0x1000'0000, 0, 0, 0x1000, 0, 0, 2000};
    for (std::uint32_t i = 0; i < 8; ++i) {
        poke(*core, kArray + 4 * i, identity[i]);
    }
    set.sample(*core);
    for (std::uint32_t i = 0; i < 8; ++i) {
        poke(*core, kArray + 4 * i, quarter[i]);
    }
    set.sample(*core);
    GuestRedraw redraw(*core);
    set.write(redraw, 0.5f);
    EXPECT_EQ(peek(*core, kArray), 0xF4B0'0B50u);
    EXPECT_EQ(peek(*core, kArray + 28), 1500u);
}

struct Camera : MotionSource {
    const char* name() const override { return "camera"; }
    void sample(Core&) override { ++samples; }
    // The counts returned here become the source's totals: 5 total, 2 unpaired.
    Written write(GuestRedraw&, float) const override { return {5, 2}; }
    int samples = 0;
};

TEST(MotionSet, SourcesSampleAndWriteThemselves) {
    const auto core = testsupport::makeCore();
    Camera camera;
    MotionSource* const sources[] = {&camera};
    const MotionTrack tracks[] = {actors(0)};
    MotionSet set(tracks, sources);
    set.sample(*core);
    set.sample(*core);
    EXPECT_EQ(camera.samples, 2);
    GuestRedraw redraw(*core);
    set.write(redraw, 0.5f);
    // Only the second write's counts, kept by settle(true), reach the totals. totals()[1] is the
    // source, after the single track.
    set.settle(false);
    set.write(redraw, 0.5f);
    set.settle(true);
    EXPECT_EQ(set.totals()[1].total, 5u);
    EXPECT_EQ(set.totals()[1].unpaired, 2u);
    const auto report = testsupport::captureLines("", [&] { set.report(); });
    EXPECT_TRUE(testsupport::anyLineContains(report, "[motion] run-end: camera: 2 of 5 item draw(s) unpaired"));
    // A track with count 0 still gets its line.
    EXPECT_TRUE(testsupport::anyLineContains(report, "[motion] run-end: actors: 0 of 0 record draw(s) unpaired"));
}

}  // namespace
