#include <gtest/gtest.h>

#include <array>

#include "cpu/GuestWriterLatch.h"

namespace {

using psx::cpu::GuestWriterLatch;

constexpr std::uint32_t jal(std::uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }

// The latch as the block-boundary callback drives it: the call instruction
// sits 8 bytes before ra.
struct Calls {
    GuestWriterLatch latch;
    std::array<std::uint32_t, 32> registers{};

    void call(std::uint32_t entry, std::uint32_t ra) { latch.enterBlock(entry, ra, registers.data(), jal(entry)); }
    void enter(std::uint32_t pc, std::uint32_t ra) { latch.enterBlock(pc, ra, registers.data(), 0); }
};

TEST(GuestWriterLatch, FollowsCallsAndReturns) {
    Calls c;
    c.call(0x80020000, 0x80010010);
    EXPECT_EQ(c.latch.function(), 0x80020000u);
    c.call(0x80020000, 0x80010010);  // a repeat of the top frame
    EXPECT_EQ(c.latch.depth, 1u);
    c.enter(0x80010010, 0x80010010);
    EXPECT_EQ(c.latch.depth, 0u);
    EXPECT_EQ(c.latch.function(), 0u);

    // JALR through t9.
    c.registers[25] = 0x80030000;
    c.latch.enterBlock(0x80030000, 0x80010020, c.registers.data(), 0x0320F809);
    EXPECT_EQ(c.latch.function(), 0x80030000u);
}

TEST(GuestWriterLatch, KeepsTheNewest64FramesOfADeepStack) {
    Calls c;
    for (std::uint32_t i = 0; i < 70; ++i) {
        c.call(0x80020000 + 0x100 * i, 0x80010000 + 0x100 * i + 8);
    }
    EXPECT_EQ(c.latch.depth, 70u);
    EXPECT_EQ(c.latch.function(), 0x80020000u + 0x100 * 69);
    EXPECT_EQ(c.latch.frames[6 % 64].entry, 0x80020000u + 0x100 * 6);

    // Returning to an older frame's return address (a longjmp-like exit) pops
    // everything above it.
    c.enter(0x80010000 + 0x100 * 60 + 8, 0x80010000 + 0x100 * 60 + 8);
    EXPECT_EQ(c.latch.depth, 60u);
    EXPECT_EQ(c.latch.function(), 0x80020000u + 0x100 * 59);
}

TEST(GuestWriterLatch, ACallFrameLeavesTheLatchAsItWas) {
    Calls c;
    c.call(0x80020000, 0x80010010);
    {
        GuestWriterLatch::CallFrame frame(c.latch, 0x80040000, 0x80010000);
        EXPECT_EQ(c.latch.function(), 0x80040000u);
        c.call(0x80050000, 0x80040010);
    }
    EXPECT_EQ(c.latch.depth, 1u);
    EXPECT_EQ(c.latch.function(), 0x80020000u);
}

}  // namespace
