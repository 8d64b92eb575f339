/*
 * Drives the HLE BIOS string, memory, random-number and heap routines through BiosMachine::call,
 * which takes a table letter, a function number and register arguments, then checks the return
 * value, guest memory and the heap's block list. Each string, memory and random test runs on a
 * fresh machine. The heap tests share a fixture that first sets up a 256-byte heap at kHeap, so
 * every address they expect is an offset from that base. Refusal logging is read back through
 * captureLines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_machine.h"
#include "psx/hle/bios_libc_leaf.h"

namespace {

using hletest::BiosMachine;
using hletest::captureLines;
using hletest::kMapped;

// Scratch string buffers 0x1000 bytes apart, so writing one never reaches the other.
constexpr unsigned kA = 0x80040000;
constexpr unsigned kB = 0x80041000;
// Base of the test heap; the fixture gives it 0x100 bytes.
constexpr unsigned kHeap = 0x80100000;

TEST(BiosLibc, StringAndConversionRoutines) {
    BiosMachine machine;
    machine.putString(kA, "  -12x");
    // Leading blanks are skipped, the sign is taken and parsing stops at 'x', so -12 comes back as
    // 0xFFFFFFF4.
    EXPECT_EQ(machine.call('A', 0x10, {kA}), 0xFFFFFFF4u);
    machine.putString(kA, "\t+4294967297");
    // 4294967297 is 2^32 + 1, so only the 1 survives the wrap.
    EXPECT_EQ(machine.call('A', 0x11, {kA}), 1u) << "accumulation wraps at 32 bits";
    machine.putString(kA, "x1");
    // A first character that is not a digit yields 0.
    EXPECT_EQ(machine.call('A', 0x10, {kA}), 0u);

    machine.putString(kA, "abc");
    machine.putString(kB, "abd");
    // Every result here matches the difference of the first unequal bytes: 'c' - 'd' = -1,
    // reversed 'd' - 'c' = 1, and 'c' - 0 = 99 against the shorter "ab".
    EXPECT_EQ(machine.call('A', 0x17, {kA, kB}), 0xFFFFFFFFu);
    // A count of 2 compares only "ab" and a count of 0 compares nothing, so both give 0.
    EXPECT_EQ(machine.call('A', 0x18, {kA, kB, 2}), 0u);
    EXPECT_EQ(machine.call('A', 0x18, {kA, kB, 0}), 0u);
    EXPECT_EQ(machine.call('A', 0x17, {kB, kA}), 1u);
    machine.putString(kB, "ab");
    EXPECT_EQ(machine.call('A', 0x17, {kA, kB}), static_cast<unsigned>('c'));

    machine.putString(kA, "head");
    machine.putString(kB, "-tail");
    // The append returns its destination, and the length that follows counts all 9 bytes of
    // "head-tail".
    EXPECT_EQ(machine.call('A', 0x15, {kA, kB}), kA);
    EXPECT_EQ(machine.string(kA), "head-tail");
    EXPECT_EQ(machine.call('A', 0x1B, {kA}), 9u);
    // The copy writes to its first argument and returns it.
    EXPECT_EQ(machine.call('A', 0x19, {kB, kA}), kB);
    EXPECT_EQ(machine.string(kB), "head-tail");

    // '{' sits just past 'z' and is returned unchanged.
    EXPECT_EQ(machine.call('A', 0x25, {'q'}), static_cast<unsigned>('Q'));
    EXPECT_EQ(machine.call('A', 0x25, {'{'}), static_cast<unsigned>('{'));
}

TEST(BiosLibc, MemoryRoutinesCompareCopyAndFillByteByByte) {
    BiosMachine machine;
    Core& core = machine.core();
    machine.putString(kA, "ab\0x");
    core.mem_w8(kA + 3, 'x', kMapped);
    core.mem_w8(kB, 'a', kMapped);
    core.mem_w8(kB + 1, 'b', kMapped);
    core.mem_w8(kB + 2, 0, kMapped);
    core.mem_w8(kB + 3, 'y', kMapped);
    // The buffers agree in their first three bytes, NUL included, and differ only at offset 3, so
    // 'x' - 'y' shows the compare ran the full count of 4.
    EXPECT_EQ(machine.call('A', 0x1A, {kA, kB, 4}), static_cast<unsigned>('x' - 'y')) << "no stop at the NUL";

    machine.putString(kA, "0123456789");
    // Destination first: offsets 2 to 6 receive "01234" intact even though the source overlaps
    // them.
    EXPECT_EQ(machine.call('A', 0x2C, {kA + 2, kA, 5}), kA + 2);
    EXPECT_EQ(machine.string(kA), "0101234789") << "an upward overlap copies from the last byte down";
    machine.putString(kA, "0123456789");
    machine.call('A', 0x27, {kA, kA + 2, 5});
    // A downward overlap comes out intact: "23456" lands at offset 0 and the tail is untouched.
    EXPECT_EQ(machine.string(kA), "2345656789");
    machine.putString(kA, "0123456789");
    // Copying forward into an upward overlap rereads bytes it has just written, so offset 4 gets
    // the '0' stored at offset 2 and "01" repeats.
    machine.call('A', 0x2A, {kA + 2, kA, 5});
    EXPECT_EQ(machine.string(kA), "0101010789") << "the plain copy goes first byte first";

    // Only the low byte of 0x17A is stored, which the expected "zzz" shows is 'z'.
    EXPECT_EQ(machine.call('A', 0x2B, {kA, 0x17A, 3}), kA);
    EXPECT_EQ(machine.string(kA), "zzz1010789");
    // Two bytes from kA+1 are zeroed, so the string at kA now ends after its first byte.
    EXPECT_EQ(machine.call('A', 0x28, {kA + 1, 2}), kA + 1);
    EXPECT_EQ(machine.string(kA), "z");
}

TEST(BiosLibc, RandomNumbersFollowTheSeedWord) {
    BiosMachine machine;
    // The seed word at 0x80009010 starts at 1 on a new machine.
    EXPECT_EQ(machine.core().mem_r32(0x80009010), 1u);
    // Each draw is a linear congruential step that returns bits 16 to 30, so from seed 1 the
    // result is 16838.
    EXPECT_EQ(machine.call('A', 0x2F), ((1u * 1103515245u + 12345u) >> 16) & 0x7FFF);
    // Setting the seed returns 0, and the next draw starts from 7.
    EXPECT_EQ(machine.call('A', 0x30, {7}), 0u);
    EXPECT_EQ(machine.call('A', 0x2F), ((7u * 1103515245u + 12345u) >> 16) & 0x7FFF);
    // libcLeaf has no handler for these numbers.
    EXPECT_EQ(psx::hle::libcLeaf(0x0F), nullptr);
    EXPECT_EQ(psx::hle::libcLeaf(0x31), nullptr);
    EXPECT_EQ(psx::hle::libcLeaf(0x12), nullptr);
}

class BiosHeap : public ::testing::Test {
protected:
    // Every heap test starts from a fresh 256-byte heap at kHeap.
    void SetUp() override { machine.call('A', 0x39, {kHeap, 0x100}); }
    unsigned malloc(unsigned size) { return machine.call('A', 0x33, {size}); }
    void free(unsigned address) { machine.call('A', 0x34, {address}); }
    BiosMachine machine;
};

TEST_F(BiosHeap, AllocatesFirstFitInEightByteStepsAndMergesFreedNeighbours) {
    // Requests round up to multiples of 8 and no guest bytes lie between blocks. Two 1-byte blocks
    // sit 8 apart, 9 bytes take 16, and a fourth, free block holds the rest.
    EXPECT_EQ(malloc(1), kHeap);
    EXPECT_EQ(malloc(1), kHeap + 8);
    EXPECT_EQ(malloc(9), kHeap + 16);
    EXPECT_EQ(machine.hle().blockCount, 4);
    // Freeing the second block before the first lets the first merge with its freed neighbour, so
    // two 8-byte blocks become one of 16 and the count drops from 4 to 3.
    free(kHeap + 8);
    free(kHeap);
    EXPECT_EQ(machine.hle().blockCount, 3);
    EXPECT_EQ(machine.hle().blocks[0].size, 16u);
    EXPECT_EQ(malloc(16), kHeap) << "the merged block fits";
    // An address that starts no block changes nothing.
    free(0x1234);
    EXPECT_EQ(machine.hle().blockCount, 3);
}

TEST_F(BiosHeap, RefusalsAreLoggedAtPowersOfTwo) {
    // One request takes the whole heap, so no free remainder block is left.
    EXPECT_EQ(malloc(0x100), kHeap);
    EXPECT_EQ(machine.hle().blockCount, 1);
    std::vector<unsigned> refused;
    // Only refusals numbered 1, 2 and 4 are logged, so four refusals give three lines.
    const auto lines = captureLines("", [&] {
        for (int i = 0; i < 4; ++i) {
            refused.push_back(malloc(8));
        }
    });
    EXPECT_EQ(refused, (std::vector<unsigned>{0, 0, 0, 0}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "[hle:warn] malloc(8) REFUSED — heap base=0x80100000 size=0x100 (1 block(s)); refusal #1. A size of 0 "
              "here means InitHeap was called with a wrong a1.");
    EXPECT_NE(lines[1].find("refusal #2."), std::string::npos);
    EXPECT_NE(lines[2].find("refusal #4."), std::string::npos);
}

TEST_F(BiosHeap, RequestsPast32BitsAreRefusedInsteadOfWrapping) {
    const auto lines = captureLines("", [&] {
        // 0xFFFFFFFC rounds up to 2^32, which the log prints whole instead of wrapping to 0.
        EXPECT_EQ(malloc(0xFFFFFFFC), 0u);
        // 0x10000 times 0x10000 is also 2^32 and is logged as the same malloc size.
        EXPECT_EQ(machine.call('A', 0x37, {0x10000, 0x10000}), 0u);
        // A null pointer with 0xFFFFFFF9 allocates a size that rounds to 2^32; as refusal #3 it is
        // counted but not logged.
        EXPECT_EQ(machine.call('A', 0x38, {0, 0xFFFFFFF9}), 0u);
    });
    EXPECT_EQ(machine.hle().refusals, 3u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("malloc(4294967296) REFUSED"), std::string::npos);
    EXPECT_NE(lines[1].find("malloc(4294967296) REFUSED"), std::string::npos);
    EXPECT_EQ(machine.hle().blockCount, 1);
    EXPECT_EQ(malloc(8), kHeap) << "nothing was handed out";
}

TEST_F(BiosHeap, CallocZeroesAndReallocCopiesIntoANewBlock) {
    Core& core = machine.core();
    // The first 24 bytes are pre-dirtied so the zeroing is visible.
    for (unsigned i = 0; i < 24; ++i) {
        core.mem_w8(kHeap + i, 0xEE, kMapped);
    }
    // 3 × 8 = 24 bytes at the heap base; the words at offsets 0 and 20 cover its first and last
    // bytes.
    const unsigned zeroed = machine.call('A', 0x37, {3, 8});
    EXPECT_EQ(zeroed, kHeap);
    EXPECT_EQ(core.mem_r32(kHeap), 0u);
    EXPECT_EQ(core.mem_r32(kHeap + 20), 0u);

    const unsigned old = malloc(16);
    machine.putString(old, "0123456789ABCDE");
    // Even a shrink moves the data. The new 8-byte block is taken while the old one at kHeap+24 is
    // still held, so it lands 16 bytes on, and only then is the old block freed.
    const unsigned moved = machine.call('A', 0x38, {old, 8});
    EXPECT_EQ(moved, old + 16);
    EXPECT_EQ(machine.string(moved).substr(0, 8), "01234567");
    EXPECT_EQ(machine.hle().heapBlockSize(old), 0u) << "the old block was freed";
    // A size of 0 frees the block and returns 0.
    EXPECT_EQ(machine.call('A', 0x38, {moved, 0}), 0u);
    EXPECT_EQ(machine.hle().heapBlockSize(moved), 0u);
    // A null pointer allocates, and first fit now finds the freed space at old.
    EXPECT_EQ(machine.call('A', 0x38, {0, 8}), old);
}

TEST(BiosHeapSetup, NothingIsHandedOutBeforeInitHeapAndASecondInitHeapStartsOver) {
    BiosMachine machine;
    // Before InitHeap a request returns 0 without a log line.
    const auto lines = captureLines("", [&] { EXPECT_EQ(machine.call('A', 0x33, {8}), 0u); });
    EXPECT_TRUE(lines.empty());
    const auto init = captureLines("", [&] { machine.call('A', 0x39, {kHeap, 0x40}); });
    EXPECT_EQ(init,
              (std::vector<std::string>{"[hle] InitHeap(base=0x80100000, size=0x40 = 64 bytes) from guest a0/a1"}));
    // An allocation, then a second InitHeap that drops it, so the next request starts at kHeap
    // again.
    machine.call('A', 0x33, {8});
    machine.call('A', 0x39, {kHeap, 0x40});
    EXPECT_EQ(machine.call('A', 0x33, {8}), kHeap);
}

}  // namespace
