/*
 * Checks VertexPlaces, which remembers the float position behind integer words stored to main RAM
 * or the scratchpad and carried in registers. A place is found only while its word still holds the
 * value noted with it. Stores through the core's memory functions forget the words they touch, and
 * switching tracking off frees everything. Further tests cover face depth shifting, driven by
 * sortFaces and faceLoaded, and how a WriteRollback run rolls places back unless keepStores keeps
 * them.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include "core/machine.h"
#include "psx/core/Core.h"
#include "psx/cpu/VertexPlaces.h"

namespace {

using coretest::kMapped;
using psx::cpu::NotedPlace;
using psx::cpu::VertexPlaces;

constexpr unsigned kRtpt = 0x4A280030;

std::unique_ptr<Core> trackingCore() {
    auto core = coretest::makeCore();
    core->vertexPlaces.track(true);
    return core;
}

// The writer field is fixed at 0x80020000, which the first lookup test reads back.
NotedPlace place(float x, float y = 0, float depth = 100) { return {x, y, depth, 0, 0, 0x80020000, {}}; }

// Reduces a lookup to its x, or nullopt when no place matches both address and value.
std::optional<float> xAt(const VertexPlaces& places, unsigned address, unsigned value) {
    const std::optional<NotedPlace> found = places.at(address, value);
    return found ? std::optional<float>(found->x) : std::nullopt;
}

TEST(VertexPlaces, IndexCoversMainRamAndTheScratchpadOnly) {
    struct Case {
        unsigned address;
        std::optional<unsigned> index;
    };
    // 0x80001000 and 0x00001002 share index 0x400, a word index that ignores the segment and the
    // byte within the word. The scratchpad's 256 words follow main RAM at 0x80000. Addresses past
    // either area, and I/O and BIOS addresses, get none.
    const Case cases[] = {
        {0x80001000, 0x400},        {0x00001002, 0x400},        {0xA01FFFFC, 0x7FFFF},
        {0x1F800000, 0x80000},      {0x9F8003FF, 0x800FF},      {0x80200000, std::nullopt},
        {0x1F800400, std::nullopt}, {0x1F801810, std::nullopt}, {0xBFC00000, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VertexPlaces::index(c.address), c.index) << std::hex << c.address;
    }
}

TEST(VertexPlaces, AWordKeepsItsPlaceWhileItHoldsTheNotedValue) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    EXPECT_FALSE(places.tablesExist());  // nothing used yet

    places.note(0x80200000, 5, place(1));  // past main RAM: nothing, not even tables
    EXPECT_FALSE(places.tablesExist());

    // A lookup needs both the address and the value noted there, and the tables appear with the
    // first note that lands in range.
    places.note(0x80001000, 0x00750042, place(66.5f));
    places.note(0x1F8003FC, 0x00100010, place(16.25f));
    EXPECT_EQ(xAt(places, 0x80001000, 0x00750042), 66.5f);
    EXPECT_EQ(xAt(places, 0xA0001000, 0x00750042), 66.5f);  // the same word through another segment
    EXPECT_EQ(xAt(places, 0x1F8003FC, 0x00100010), 16.25f);
    EXPECT_EQ(xAt(places, 0x80001000, 0x00750043), std::nullopt);  // bytes changed behind store booking
    EXPECT_EQ(xAt(places, 0x80001004, 0), std::nullopt);
    EXPECT_EQ(places.at(0x80001000, 0x00750042)->writer, 0x80020000u);
}

TEST(VertexPlaces, ForgetSpanClearsEveryWordItTouches) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    // Notes the words from 0x80000FFC to 0x80001008, each holding its own address as its value.
    for (unsigned address = 0x80000FFC; address <= 0x80001008; address += 4) {
        places.note(address, address, place(1));
    }
    // Bytes 0x1002 to 0x1005 touch the words at 0x1000 and 0x1004, so only those two lose their
    // places.
    places.forgetSpan(0x80001002, 4);
    EXPECT_TRUE(places.at(0x80000FFC, 0x80000FFC));
    EXPECT_FALSE(places.at(0x80001000, 0x80001000));
    EXPECT_FALSE(places.at(0x80001004, 0x80001004));
    EXPECT_TRUE(places.at(0x80001008, 0x80001008));
}

TEST(VertexPlaces, StoresForgetThePlacesTheyOverwrite) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    const unsigned words[] = {0x80002000, 0x80002004, 0x80002008, 0x8000200C};
    for (unsigned address : words) {
        core->mem_w32(address, 0x00200030, kMapped);
        places.note(address, 0x00200030, place(48.5f));
    }
    core->mem_w32(0x80002000, 0x00200030, kMapped);  // the same value: the place goes all the same
    // The byte store clears the word at 0x2004.
    core->mem_w8(0x80002005, 0x20, kMapped);
    const std::array<unsigned char, 4> bytes{};
    // It covers 0x200A to 0x200D, so it clears the words at 0x2008 and 0x200C.
    core->mem_write(0x8000200A, bytes, kMapped);  // straddles two words
    for (unsigned address : words) {
        // Each check reads the current word, so a miss shows the place itself is gone, not a value
        // mismatch.
        EXPECT_FALSE(places.at(address, core->mem_r32(address))) << std::hex << address;
    }

    core->mem_w32(0x80002014, 7, kMapped);
    places.note(0x80002014, 7, place(2));
    core->mem_w32(0x80002018, 7, kMapped);  // a neighbour's store leaves it alone
    EXPECT_TRUE(places.at(0x80002014, 7));
}

TEST(VertexPlaces, ProjectedVerticesStoredFromTheGteKeepTheirFloatPosition) {
    auto core = trackingCore();
    psx::cpu::Gte& gte = core->gte;
    gte.writeControl(0, 0x1000);
    gte.writeControl(2, 0x1000);
    gte.writeControl(4, 0x1000);
    // With no offset written, the expected x of 5.5 is 11 * 200 / 400 and the y of -3 is -6 * 200
    // / 400.
    gte.writeControl(26, 200);
    gte.writeData(0, 0xFFFA000B);  // (11, -6)
    gte.writeData(1, 400);
    gte.execute(kRtpt);

    // What the executor does for SWC2 of SXY0: store the word, then note the
    // place made from the projected vertex.
    const psx::gte::ProjectedVertex vertex = gte.projected(0);
    core->mem_w32(0x80003000, vertex.sxy, kMapped);
    core->vertexPlaces.note(0x80003000, vertex.sxy, NotedPlace::fromProjected(vertex, 0x80045670));
    // The lookup uses the word read back from memory, which matches the noted sxy.
    const std::optional<NotedPlace> found = core->vertexPlaces.at(0x80003000, core->mem_r32(0x80003000));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x, 5.5f);
    EXPECT_EQ(found->y, -3.0f);
    EXPECT_EQ(found->depth, 400.0f);
    EXPECT_EQ(found->writer, 0x80045670u);
    EXPECT_EQ(core->mem_r32(0x80003000), 0xFFFD0005u);  // the integer word rounds 5.5 down
}

TEST(VertexPlaces, SwitchingTrackingDropsEveryPlace) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    places.note(0x80001000, 1, place(1));
    places.carry(4, 1, place(1));

    places.track(true);  // unchanged: nothing happens
    EXPECT_TRUE(places.at(0x80001000, 1));
    EXPECT_TRUE(places.carries(4));

    // Turning tracking off frees the tables and drops register carries too.
    places.track(false);
    EXPECT_FALSE(places.tablesExist());
    EXPECT_FALSE(places.at(0x80001000, 1));
    EXPECT_FALSE(places.carries(4));
    places.note(0x80001000, 1, place(1));  // off: nothing is noted
    EXPECT_FALSE(places.tablesExist());

    // Turning it back on starts empty, and nothing from before survives.
    places.track(true);
    EXPECT_FALSE(places.at(0x80001000, 1));
}

TEST(VertexPlaces, RegistersCarryPlacesFromReadsAndLoads) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;

    // Register 0 never carries a place.
    places.carry(0, 9, place(1));
    EXPECT_FALSE(places.carries(0));

    places.carry(8, 9, place(2.5f));
    EXPECT_TRUE(places.carries(8));
    EXPECT_FALSE(places.loaded(8));
    EXPECT_EQ(places.carried(8).value, 9u);
    EXPECT_EQ(places.carried(8).place.x, 2.5f);

    // Unlike carry, loadedPlaced marks the carried place as loaded.
    places.loadedPlaced(9, place(3), 10);
    EXPECT_TRUE(places.carries(9));
    EXPECT_TRUE(places.loaded(9));
    places.carry(9, 11, place(4));  // a GTE read replaces a loaded place
    EXPECT_FALSE(places.loaded(9));

    places.loadedPlaced(8, std::nullopt, 12);  // a load of an unplaced word drops the place
    EXPECT_FALSE(places.carries(8));
    places.loadedPlaced(0, place(5), 13);
    EXPECT_FALSE(places.carries(0));
    EXPECT_FALSE(places.loaded(0));
    places.drop(9);
    EXPECT_FALSE(places.carries(9));
}

// Sign-extends the low halfword of a loaded word to make a face's key: 0x0003 gives 3 and 0xFFFF
// gives -1.
std::int32_t halfKey(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }

TEST(VertexPlaces, AnOpenFaceShiftsDepthByItsKey) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    const unsigned lw = 0x8E480004;  // lw t0, 4(s2): rt 8, low five bits 4
    EXPECT_EQ(places.loadFilter(), 0u);
    // Only the first sortFaces with a key is taken for each function. The load filter bit is the
    // instruction's rt xor its low five bits, 8 ^ 4 = 12.
    places.sortFaces({0x80030000, lw, 1.0f, halfKey});
    places.sortFaces({0x80030000, 0x8E490000, 9.0f, halfKey});  // same function: not taken
    places.sortFaces({0x80031000, 0x8E490000, 9.0f, nullptr});  // no key: not taken
    EXPECT_EQ(places.loadFilter(), 1u << (8 ^ 4));

    // A load opens the face only when both its function and its instruction match the sorted
    // entry.
    places.faceLoaded({0x80030000, 0x8E490000, 3});  // another instruction: no face
    EXPECT_EQ(places.faceFunction(), 0u);
    places.faceLoaded({0x80030000, lw, 3});
    EXPECT_EQ(places.faceFunction(), 0x80030000u);

    struct Case {
        float depth, f, depthAfter, fAfter;
    };
    // With key 3 from the loaded value, depth loses e = 9 and f gains it. Depth clamps at 0 while
    // f still gains, and depth 0 changes neither.
    const Case cases[] = {
        {100, 2, 91, 11},  // e = (1 + 2) * 3
        {5, 2, 0, 11},     // never below 0
        {0, 2, 0, 2},      // a vertex at depth 0 is left as it is
    };
    for (const Case& c : cases) {
        const NotedPlace adjusted = places.inFace({1, 2, c.depth, c.f, 0, 0, {}});
        EXPECT_EQ(adjusted.depth, c.depthAfter);
        EXPECT_EQ(adjusted.f, c.fAfter);
        EXPECT_EQ(adjusted.x, 1.0f);
    }
    // endFace closes the face, after which inFace returns vertices unchanged.
    places.endFace();
    EXPECT_EQ(places.faceFunction(), 0u);
    EXPECT_EQ(places.inFace({1, 2, 100, 2, 0, 0, {}}).depth, 100.0f);
}

TEST(VertexPlaces, ARolledBackRunRollsItsPlacesBack) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    psx::WriteRollback& rollback = core->writeRollback;
    places.note(0x80001000, 1, place(1));
    places.carry(5, 1, place(1));

    // Every change made after arm must undo on rollBack: notes, unplace, carries and the open
    // face. That includes replacing a place noted before the run.
    for (int run = 0; run < 2; ++run) {  // a second run must journal again
        rollback.arm();
        places.note(0x80001000, 2, place(2));  // replaces a place made before the run
        places.note(0x80001004, 3, place(3));  // same bitmap word
        places.note(0x80004000, 4, place(4));
        // unplace takes the word index, not the address.
        places.unplace(*VertexPlaces::index(0x80001000));
        places.carry(5, 2, place(2));
        places.carry(6, 2, place(2));
        places.sortFaces({0x80030000, 0x8E480004, 1.0f, halfKey});
        places.faceLoaded({0x80030000, 0x8E480004, 3});
        rollback.rollBack();

        // The place noted before the run is back, with its pre-run value.
        EXPECT_EQ(xAt(places, 0x80001000, 1), 1.0f) << run;
        EXPECT_FALSE(places.at(0x80001000, 2)) << run;
        EXPECT_FALSE(places.at(0x80001004, 3)) << run;
        EXPECT_FALSE(places.at(0x80004000, 4)) << run;
        EXPECT_EQ(places.carried(5).place.x, 1.0f) << run;
        EXPECT_FALSE(places.carries(6)) << run;
        EXPECT_EQ(places.faceFunction(), 0u) << run;
    }
}

TEST(VertexPlaces, KeptStoresKeepTheirPlacesThroughARollBack) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    core->writeRollback.arm();
    core->mem_w32(0x80005000, 8, kMapped);
    places.note(0x80005000, 8, place(8));
    core->mem_w32(0x80006000, 9, kMapped);
    places.note(0x80006000, 9, place(9));
    // keepStores keeps the 4 bytes at 0x80005000 through the rollback, along with their place. The
    // store at 0x80006000 reverts to 0 and loses its place.
    core->keepStores({0x80005000, 4});
    core->writeRollback.rollBack();

    EXPECT_EQ(core->mem_r32(0x80005000), 8u);
    EXPECT_EQ(xAt(places, 0x80005000, 8), 8.0f);
    EXPECT_EQ(core->mem_r32(0x80006000), 0u);
    EXPECT_FALSE(places.at(0x80006000, 9));
}

TEST(VertexPlaces, TrackingSwitchedOffInsideARunLeavesTheJournalSound) {
    auto core = trackingCore();
    VertexPlaces& places = core->vertexPlaces;
    places.note(0x80001000, 1, place(1));
    core->writeRollback.arm();
    places.note(0x80001004, 2, place(2));
    // Switching off mid-run must not free tables the journal still points into.
    places.track(false);
    EXPECT_FALSE(places.at(0x80001000, 1));
    core->writeRollback.rollBack();  // writes into the tables the run journalled
    EXPECT_FALSE(places.at(0x80001000, 1));

    places.track(true);
    EXPECT_FALSE(places.tablesExist());  // freed once no run needs them
    EXPECT_FALSE(places.at(0x80001000, 1));
}

}  // namespace
