/*
 * Checks the guest memory map and how bytes move through it. Every segment and RAM mirror reaches
 * one 2 MiB buffer. host_ptr and mappedMainRamRange accept a span only if it lies wholly inside
 * one region. Device addresses nobody claims read 0, drop writes and are logged. Accesses of every
 * width are little-endian and may be unaligned. Each notified store sends exactly one
 * executable-write notice, tagged with its source, while the _unnotified stores send none. The
 * last test fixes the state of a freshly wired machine.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "machine.h"
#include "support/log_capture.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;
using coretest::notices;
using psx::cpu::ExecutableWriteSource;

TEST(MemoryMap, EverySegmentAndMirrorReachesTheSameRamByte) {
    auto game = makeGame();
    Core& core = game->core;
    core.mem_w32(0x80001000, 0x12345678, kMapped);
    // Addresses tried: KSEG0, KSEG1, KUSEG, and the fourth 2 MiB mirror at 0x600000. All four
    // reach RAM offset 0x1000.
    for (unsigned address : {0x80001000u, 0xA0001000u, 0x00001000u, 0x00601000u}) {
        EXPECT_EQ(core.host_ptr({address, 4}), core.ram.data() + 0x1000) << std::hex << address;
        EXPECT_EQ(core.mem_r32(address), 0x12345678u) << std::hex << address;
    }
}

TEST(MemoryMap, SpansAreMappedOnlyAsAWhole) {
    auto game = makeGame();
    Core& core = game->core;
    struct Case {
        unsigned address, length;
        unsigned char* expected;
    };
    // A span is mapped only if its last byte is in the same region as its first. Four bytes from
    // 0x801FFFFE would cross into the next mirror, so it gets nullptr.
    const Case cases[] = {
        {0x801FFFFC, 4, core.ram.data() + 0x1FFFFC},      // ends exactly at the mirror's end
        {0x801FFFFE, 4, nullptr},                         // would run into the next mirror
        {0x1F800000, 4, core.scratchpad.data()},          // scratchpad
        {0x1F8003FC, 4, core.scratchpad.data() + 0x3FC},  //
        {0x1F8003FE, 4, nullptr},                         // runs past the scratchpad
        {0xBF800000, 4, core.scratchpad.data()},          // scratchpad through KSEG1
        {0x80000010, 0, core.ram.data() + 0x10},          // an empty span still has its byte
        {0x00800000, 1, nullptr},                         // unmapped memory
        {0x1F801070, 4, nullptr},                         // device registers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core.host_ptr({c.address, c.length}), c.expected) << std::hex << c.address << "+" << c.length;
    }
}

TEST(MemoryMap, MappedMainRamRangeIsPhysicalAndWhole) {
    auto game = makeGame();
    const Core& core = game->core;
    // The result is a physical half-open range, so both the KSEG0 address and the mirrored KUSEG
    // address give offset 0x10000.
    EXPECT_EQ(core.mappedMainRamRange(0x80010000, 0x100), (psx::core::GuestAddressRange{0x10000, 0x10100}));
    EXPECT_EQ(core.mappedMainRamRange(0x00610000, 4), (psx::core::GuestAddressRange{0x10000, 0x10004}));
    // Unlike host_ptr, an empty span gives no range here.
    EXPECT_FALSE(core.mappedMainRamRange(0x80010000, 0));
    EXPECT_FALSE(core.mappedMainRamRange(0x801FFFFE, 4));
    EXPECT_FALSE(core.mappedMainRamRange(0x1F800000, 4));
    EXPECT_FALSE(core.mappedMainRamRange(0x1F801070, 4));
}

TEST(MemoryMap, UnclaimedDeviceAddressesReadZeroAndDropWrites) {
    auto game = makeGame();
    Core& core = game->core;
    // BIOS ROM, cache control, root counter 0, root counter 1's mode, DMA
    // channel 5 and the fourth word of a DMA channel.
    for (unsigned address : {0x1FC00000u, 0xFFFE0130u, 0x1F801100u, 0x1F801114u, 0x1F8010D0u, 0x1F80108Cu}) {
        core.mem_w32(address, 0xFFFFFFFF, kMapped);
        EXPECT_EQ(core.mem_r32(address), 0u) << std::hex << address;
    }
    // Channel 0's MADR answers only word accesses, so a byte read inside it is unclaimed and reads
    // 0.
    EXPECT_EQ(core.mem_r8(0x1F801081), 0u);  // inside channel 0's MADR: only word accesses are claimed
    core.dma.dicr = 0x00AB0000;
    EXPECT_EQ(core.mem_r8(0x1F8010F6), 0xABu);  // DICR answers every byte lane
    EXPECT_EQ(core.mem_r16(0x1F801DAE), 0u);    // SPU status reads 0
}

TEST(MemoryMap, OnlyUnclaimedAddressesAreReportedOnTheIoChannel) {
    auto game = makeGame();
    Core& core = game->core;
    const std::vector<std::string> lines = testsupport::captureLines("io", [&] {
        EXPECT_EQ(core.mem_r16(0x1F801042), 0u);  // SIO0: claimed, reads 0
        EXPECT_EQ(core.mem_r32(0x1F801114), 0u);  // root counter 1's mode: unclaimed
    });
    ASSERT_EQ(lines.size(), 1u);
    // ra and pc are 0 because no guest code has run. A claimed address such as SIO0 produces no
    // line.
    EXPECT_NE(lines[0].find("[io] read32 @ 0x1F801114 -> 0 (ra=00000000 pc=00000000)"), std::string::npos) << lines[0];
}

TEST(Memory, LittleEndianAccessesOfEveryWidthIncludingUnaligned) {
    auto game = makeGame();
    Core& core = game->core;
    // The unaligned word store fills bytes 0x101 to 0x104, low byte first.
    core.mem_w32(0x80000101, 0xAABBCCDD, kMapped);
    EXPECT_EQ(core.ram[0x101], 0xDD);
    EXPECT_EQ(core.ram[0x104], 0xAA);
    EXPECT_EQ(core.mem_r16(0x80000102), 0xBBCCu);
    core.mem_w16(0x1F800011, 0x1234, kMapped);
    EXPECT_EQ(core.scratchpad[0x11], 0x34);
    EXPECT_EQ(core.mem_r8(0x1F800012), 0x12u);
    core.mem_w8(0xA0000200, 0x5A, kMapped);
    EXPECT_EQ(core.mem_r32(0x00000200), 0x5Au);
}

TEST(Memory, StoresSendOneExecutableWriteNoticeNamingTheirSource) {
    auto game = makeGame();
    Core& core = game->core;
    const auto& counters = core.mipsrecExecutor().counters();
    const std::uint64_t before = notices(core);
    core.mem_w32(0x80010000, 1, ExecutableWriteSource::cpu);
    core.mem_w8(0x1F800000, 1, ExecutableWriteSource::module_load);
    // The unnotified stores change memory without a notice, so only the first two count.
    core.mem_w32_unnotified(0x80010004, 2);
    core.mem_w8_unnotified(0x80010008, 3);
    EXPECT_EQ(notices(core), before + 2);
    EXPECT_EQ(counters.invalidationsBySource[static_cast<int>(ExecutableWriteSource::cpu)], 1u);
    EXPECT_EQ(counters.invalidationsBySource[static_cast<int>(ExecutableWriteSource::module_load)], 1u);
}

TEST(Memory, BlockStoreAcrossTheRamEndWrapsByteByByteUnderOneNotice) {
    auto game = makeGame();
    Core& core = game->core;
    const std::array<unsigned char, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint64_t before = notices(core);
    // Eight bytes from 0x801FFFFC run past the RAM end and wrap to offset 0 one byte at a time,
    // all under one notice.
    core.mem_write(0x801FFFFC, bytes, ExecutableWriteSource::module_load);
    EXPECT_EQ(notices(core), before + 1);
    EXPECT_EQ(core.mem_r32(0x801FFFFC), 0x04030201u);
    EXPECT_EQ(core.mem_r32(0x80000000), 0x08070605u);  // the next mirror is RAM offset 0

    std::array<unsigned char, 8> back{};
    core.readBytes(0x801FFFFC, back);
    EXPECT_EQ(back, bytes);
    // An empty block store sends no notice.
    core.mem_write(0x80000100, {}, ExecutableWriteSource::module_load);
    EXPECT_EQ(notices(core), before + 1);
}

TEST(Memory, ReadCStringStopsAtTheTerminatorOrTheCapacity) {
    auto game = makeGame();
    Core& core = game->core;
    const std::string text = "MAIN.EXE";
    core.mem_write(0x80000400, {reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1}, kMapped);
    char buffer[16];
    // The capacity includes the terminator and the return value excludes it. Capacity 5 keeps
    // "MAIN" plus the NUL, and capacity 1 leaves only the NUL.
    EXPECT_EQ(core.readCString(0x80000400, buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "MAIN.EXE");
    EXPECT_EQ(core.readCString(0x80000400, buffer, 5), 4u);
    EXPECT_STREQ(buffer, "MAIN");
    buffer[0] = 'x';
    EXPECT_EQ(core.readCString(0x80000400, buffer, 1), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(Machine, ANewMachineIsZeroedAndWired) {
    auto game = makeGame();
    const Core& core = game->core;
    for (unsigned value : core.registers) {
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(core.pc(), 0u);
    EXPECT_EQ(core.dma.dpcr, 0x07654321u);
    EXPECT_EQ(core.scratchpad, (std::array<unsigned char, Core::kScratchpadBytes>{}));
    EXPECT_EQ(core.game, game.get());
    EXPECT_EQ(core.pendingWork, 0u);
    // The only nonzero RAM byte is the seeded one at 0x9010, so the count below must be exactly 1.
    EXPECT_EQ(core.dispatchEpoch.value(), 2u);  // 1, advanced once by the Game's wiring
    // The Game seeds the native random-number service before any guest code runs.
    EXPECT_EQ(game->core.ram[0x9010], 1);
    std::size_t nonZero = 0;
    for (unsigned char byte : core.ram) {
        nonZero += byte != 0;
    }
    EXPECT_EQ(nonZero, 1u);
}

}  // namespace
