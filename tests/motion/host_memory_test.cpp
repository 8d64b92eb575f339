/*
 * Tests HostMemory and EmitMemory. HostMemory holds byte ranges of guest address space, with a
 * place cell per word, for a render to read and write. EmitMemory reads words from a HostMemory
 * when given one, and from a Core's guest memory when given null. The tests cover merging of
 * touching and overlapping ranges, and the folding of RAM mirrors and segments to one address
 * while the scratchpad stays physical. They also cover vertex places that last only while their
 * word is unchanged, smallest-fit reuse of buffers after clear, and aborts on accesses that run
 * past a range.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "psx/core/Core.h"
#include "psx/cpu/NotedPlace.h"
#include "psx/present/replay/EmitMemory.h"
#include "psx/present/replay/HostMemory.h"
#include "support/null_runtime.h"

namespace {

using psx::gpu::GtePlace;
using psx::present::EmitMemory;
using psx::present::HostMemory;

// Held RAM ranges start at their 0x80000000-segment address, as the alias test shows.
constexpr std::uint32_t kRam = 0x80012340;

// The bytes run first, first+1, … and wrap modulo 256.
std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// A failed read adds a test failure and returns 0. The checks below expect bytes assembled
// little-endian: bytes 0C 0D 0E 0F read as 0x0F0E0D0C.
std::uint32_t readWord(const HostMemory& memory, std::uint32_t address) {
    std::uint32_t word = 0;
    EXPECT_TRUE(memory.read(address, &word, 4));
    return word;
}

// sxy becomes the stored word, and the other fields become the place read back: x, 2.25, 7.0, 0.5,
// 3.
psx::gte::ProjectedVertex vertex(std::uint32_t sxy, float x) { return {sxy, x, 2.25f, 7.0f, 0.5f, 3}; }

TEST(HostMemory, RangesThatOverlapOrTouchMergeIntoOne) {
    struct Case {
        const char* name;
        std::uint32_t second;
        std::size_t secondLength;
        std::uint32_t start;
        std::size_t length;
    };
    // The first range is always kRam..kRam+16. A second range that touches it on either side,
    // overlaps it or lies inside it joins it into one range. Reading 100 at c.second shows that
    // the later provide wins where bytes overlap.
    const Case cases[] = {
        {"touching after", kRam + 16, 16, kRam, 32},
        {"touching before", kRam - 16, 16, kRam - 16, 32},
        {"overlapping", kRam + 8, 16, kRam, 24},
        {"inside", kRam + 4, 4, kRam, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostMemory memory;
        memory.provide(kRam, counting(0, 16));
        memory.provide(c.second, counting(100, c.secondLength));
        ASSERT_EQ(memory.ranges().size(), 1u);
        EXPECT_EQ(memory.ranges()[0].start, c.start);
        EXPECT_EQ(memory.ranges()[0].bytes.size(), c.length);
        std::uint8_t byte = 0;
        ASSERT_TRUE(memory.read(c.second, &byte, 1));
        EXPECT_EQ(byte, 100);
    }
    HostMemory apart;
    apart.provide(kRam, counting(0, 16));
    // Starting at kRam+17 leaves one unheld byte at kRam+16, so the ranges stay apart.
    apart.provide(kRam + 17, counting(0, 16));
    EXPECT_EQ(apart.ranges().size(), 2u);
    apart.zero(kRam + 16, 1);  // bridges the gap
    ASSERT_EQ(apart.ranges().size(), 1u);
    EXPECT_EQ(readWord(apart, kRam + 12), 0x0F0E0D0Cu);
    // The bridged word is the zeroed byte followed by 0, 1, 2 from the second range: 0x02010000.
    EXPECT_EQ(readWord(apart, kRam + 16), 0x02010000u);
}

TEST(HostMemory, EveryAliasOfARamByteNamesTheSameHeldByte) {
    HostMemory memory;
    memory.provide(0x00012340, std::vector<std::uint8_t>{0xAB});
    // These cover KUSEG, KSEG0, KSEG1 and 2 MB mirrors. All of them reach the byte provided at
    // 0x00012340.
    for (const std::uint32_t alias :
         {0x00012340u, 0x80012340u, 0xA0012340u, 0x00212340u, 0x00612340u, 0x80412340u, 0xA0612340u}) {
        SCOPED_TRACE(alias);
        std::uint8_t byte = 0;
        ASSERT_TRUE(memory.read(alias, &byte, 1));
        EXPECT_EQ(byte, 0xAB);
    }
    EXPECT_EQ(memory.ranges()[0].start, 0x80012340u);
    memory.provide(0x9F800010, std::vector<std::uint8_t>{0xCD});
    // The scratchpad now sits at index 0, ahead of the RAM range that was provided first.
    EXPECT_EQ(memory.ranges()[0].start, 0x1F800010u) << "the scratchpad is kept physical";
    std::uint8_t byte = 0;
    EXPECT_TRUE(memory.read(0x1F800010, &byte, 1));
    // An address that no range holds returns false; only reads that start in a range and run past
    // it abort.
    EXPECT_FALSE(memory.read(0x80012341, &byte, 1));
}

TEST(HostMemory, PlacesFollowTheWordsTheyWereStoredWith) {
    HostMemory memory;
    memory.zero(kRam, 16);
    memory.writeVertex(kRam + 4, vertex(0x00200010, 16.5f));
    memory.writeVertex(kRam + 8, vertex(0x00300020, 32.25f));
    const std::uint32_t overwrite = 7;
    memory.write(kRam + 8, &overwrite, 4);
    std::array<std::optional<GtePlace>, 4> places;
    // Four cells are read from kRam. Cell 0 was only zeroed, cell 1 keeps its vertex place, and
    // cell 2's place was dropped by the plain write.
    memory.readPlaces(kRam, places);
    EXPECT_FALSE(places[0]);
    ASSERT_TRUE(places[1]);
    EXPECT_EQ(*places[1], (GtePlace{16.5f, 2.25f, 7.0f, 0.5f, 3}));
    EXPECT_FALSE(places[2]) << "a plain write drops the place";
    EXPECT_EQ(readWord(memory, kRam + 4), 0x00200010u);

    // A range merged in keeps its places at their words.
    memory.zero(kRam - 8, 8);
    memory.readPlaces(kRam + 4, std::span(places).first(1));
    EXPECT_TRUE(places[0]);
    // zero(kRam-8, 8) touches the range from below, so the merged 24 bytes hold 6 word cells, and
    // the place stays at kRam+4.
    EXPECT_EQ(memory.ranges()[0].cells.size(), 6u);
}

TEST(HostMemory, ClearedBuffersAreReusedSmallestFittingFirst) {
    HostMemory memory;
    memory.zero(0x80001000, 8);
    memory.zero(0x80002000, 64);
    memory.zero(0x80003000, 32);
    const std::uint8_t* smallest = memory.ranges()[0].bytes.data();
    const std::uint8_t* fitting = memory.ranges()[2].bytes.data();
    memory.clear();
    EXPECT_TRUE(memory.ranges().empty());
    // The buffers are 8, 64 and 32 bytes; 32 is the smallest that holds 20.
    EXPECT_EQ(memory.takeBuffer(20).data(), fitting);
    memory.takeBuffer(100);  // none fits: the largest is taken and grows
    // After the 32- and 64-byte buffers are taken, only the 8-byte one is left.
    EXPECT_EQ(memory.takeBuffer(4).data(), smallest);
}

TEST(EmitMemory, ReadsHostRangesAndFallsBackToGuestMemory) {
    const auto core = testsupport::makeCore();
    for (std::uint32_t i = 0; i < 4; ++i) {
        core->mem_w32(kRam + 4 * i, 0x1000 + i, psx::cpu::ExecutableWriteSource::mapped_store);
    }
    HostMemory memory;
    const std::uint32_t held = 0xAAAA;
    memory.provide(kRam + 4, std::span(reinterpret_cast<const std::uint8_t*>(&held), 4));
    std::array<std::uint32_t, 4> words{};
    // Only kRam+4 is held on the host, so the other three words come from the core. Reading a
    // one-word span at kRam+4 hits the held word alone.
    EmitMemory{*core, &memory}.readWords(kRam, words);
    EXPECT_EQ(words, (std::array<std::uint32_t, 4>{0x1000, 0xAAAA, 0x1002, 0x1003}));
    EmitMemory{*core, &memory}.readWords(kRam + 4, std::span(words).first(1));
    EXPECT_EQ(words[0], 0xAAAAu);
    EmitMemory{*core, nullptr}.readWords(kRam, words);
    EXPECT_EQ(words, (std::array<std::uint32_t, 4>{0x1000, 0x1001, 0x1002, 0x1003}));
}

TEST(EmitMemory, GuestPlacesAndTheirPlacingSite) {
    const auto core = testsupport::makeCore();
    // Places are only noted while tracking is on.
    core->vertexPlaces.track(true);
    const auto note = [&](std::uint32_t address, std::uint32_t value, std::uint32_t origin) {
        core->mem_w32(address, value, psx::cpu::ExecutableWriteSource::mapped_store);
        core->vertexPlaces.note(address, value, {1.5f, 2.5f, 3, 4, 5, origin, {}});
    };
    note(kRam, 0x10, 0x80040000);
    note(kRam + 4, 0x20, 0x80040000);
    note(kRam + 8, 0x30, 0x80050000);
    const EmitMemory guest{*core, nullptr};
    const std::array<std::uint32_t, 3> words{0x10, 0x20, 0x30};
    // placingSite returns the origin shared by the words whose noted places still match their
    // values. It returns 0 when origins differ, when a word has no place, or when a HostMemory is
    // given. Changing word 0 to 0x11 leaves only word 1, whose origin is 0x80040000.
    EXPECT_EQ(guest.placingSite(kRam, std::span(words).first(2)), 0x80040000u);
    EXPECT_EQ(guest.placingSite(kRam, words), 0u) << "two origins";
    EXPECT_EQ(guest.placingSite(kRam + 12, std::span(words).first(1)), 0u) << "no place";
    const std::array<std::uint32_t, 2> changed{0x11, 0x20};
    EXPECT_EQ(guest.placingSite(kRam, changed), 0x80040000u) << "a changed word has lost its place";
    HostMemory memory;
    EXPECT_EQ((EmitMemory{*core, &memory}.placingSite(kRam, words)), 0u);

    std::array<std::optional<GtePlace>, 4> places;
    // Starting at kRam+4, the cells are +4 and +8, which were noted, then +12, which was never
    // noted.
    guest.readPlaces(kRam + 4, places);
    ASSERT_TRUE(places[0]);
    EXPECT_EQ(*places[0], (GtePlace{1.5f, 2.5f, 3, 4, 5}));
    EXPECT_TRUE(places[1]);
    EXPECT_FALSE(places[2]);
}

// Each access either starts inside a range and runs past its end, or lies in no range at all. The
// messages name the size and address.
TEST(HostMemoryDeathTest, AccessesThatDoNotFitTheirRangeAbort) {
    HostMemory memory;
    memory.zero(kRam, 16);
    std::uint32_t word = 0;
    EXPECT_DEATH(memory.read(kRam + 14, &word, 4),
                 "\\[emit-memory:error\\] a 4-byte read at 0x8001234E runs past its host range");
    EXPECT_DEATH(memory.write(kRam + 32, &word, 4), "a render wrote 4 bytes to 0x80012360, outside its host ranges");
    EXPECT_DEATH(memory.write(kRam + 15, &word, 2), "a 2-byte write at 0x8001234F runs past its host range");
    EXPECT_DEATH(memory.view(kRam + 8, 12), "no host range holds 12 bytes at 0x80012348");
}

}  // namespace
