/*
 * Exercises the recompiler's direct access routines outside compiled code: the generic load/store
 * call with its sign extension and code invalidation, the COP2 and COP0 move calls with their
 * register rules, the memset helper and the report of an access that hits no memory entry. Each
 * test gets a fresh TestMachine and checks the effects through the register file, the RAM and
 * scratchpad vectors, the block lookup table and the exit flags.
 */
#include "Harness.h"

#include "mipsrec/access.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;

// Each test starts from a new machine; the helpers read the register file that the access routines
// update.
class Access : public testing::Test {
protected:
    TestMachine machine;
    uint32_t* cp2d() { return mipsrec_get_registers(machine.state)->cp2d; }
    uint32_t* cp2c() { return mipsrec_get_registers(machine.state)->cp2c; }
    uint32_t* cp0() { return mipsrec_get_registers(machine.state)->cp0; }
};

TEST_F(Access, ByteLoadsExtend) {
    machine.ram[0x100] = 0x80;
    // The byte 0x80 has its top bit set, so LB fills bits 8..31 with ones (0xFFFFFF80) while LBU
    // zero-fills (0x80).
    EXPECT_EQ(mipsrec_rw(machine.state, lb(t0, 0x100, zero), 0, 0, nullptr, nullptr, 0), 0xFFFFFF80u);
    EXPECT_EQ(mipsrec_rw(machine.state, lbu(t0, 0x100, zero), 0, 0, nullptr, nullptr, 0), 0x80u);
}

TEST_F(Access, Cop2RegisterRules) {
    // The test expects a write of 0x7FFF to data register 28 to spread its three 5-bit fields into
    // registers 9, 10 and 11 at bits 7..11 (0x1F << 7 = 0xF80), leave 28 itself zero and read back
    // as 0x7FFF.
    mipsrec_mtc(machine.state, mtc2(t0, 28), 28, 0x7FFF);
    EXPECT_EQ(cp2d()[9], 0xF80u);
    EXPECT_EQ(cp2d()[10], 0xF80u);
    EXPECT_EQ(cp2d()[11], 0xF80u);
    EXPECT_EQ(cp2d()[28], 0u);
    EXPECT_EQ(mipsrec_mfc(machine.state, mfc2(t0, 28)), 0x7FFFu);

    // Register 31 takes the count of leading bits equal to the top bit of register 30: 0 gives 32,
    // all ones gives 32, and 1 gives 31.
    for (const auto& [value, count] : {std::pair{0u, 32u}, {0xFFFFFFFFu, 32u}, {1u, 31u}}) {
        mipsrec_mtc(machine.state, mtc2(t0, 30), 30, value);
        EXPECT_EQ(cp2d()[31], count) << value;
    }
    // Setting flag bit 13 also sets the summary bit 31 (0x80002000); bit 12 with the low 12 bits
    // reads back as 0x1000, so the low bits are dropped and bit 12 does not raise the summary.
    mipsrec_mtc(machine.state, ctc2(t0, 31), 31, 1u << 13);
    EXPECT_EQ(cp2c()[31], 0x80002000u);
    mipsrec_mtc(machine.state, ctc2(t0, 31), 31, (1u << 12) | 0xFFF);
    EXPECT_EQ(cp2c()[31], 0x1000u);
}

TEST_F(Access, StatusWrites) {
    // Status 0x401 sets bit 0 and mask bit 10 and requests an interrupt check; the exit flags are
    // cleared in between so a repeated identical write can be seen to request nothing.
    mipsrec_mtc0(machine.state, 12, 0x401);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_CHECK_INTERRUPT);
    machine.state->exit_flags = 0;
    mipsrec_mtc0(machine.state, 12, 0x401);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), 0u);

    // A planted lookup entry shows that setting and then clearing Status bit 16 turns RAM calls
    // off, then on, and empties the lookup table.
    lut_write(machine.state, 5, machine.state->entries.block_lookup);
    mipsrec_mtc0(machine.state, 12, 0x10000);
    mipsrec_mtc0(machine.state, 12, 0);
    EXPECT_EQ(machine.enableRamCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(lut_read(machine.state, 5), nullptr);

    // Cause keeps only 0x300, the two software interrupt bits 8 and 9.
    mipsrec_mtc0(machine.state, 14, 0x1234);
    EXPECT_EQ(cp0()[14], 0u) << "EPC is read-only";
    mipsrec_mtc0(machine.state, 13, 0xFFFFFFFF);
    EXPECT_EQ(cp0()[13], 0x300u);
}

TEST_F(Access, MemsetStaysInsideItsEntry) {
    // Arguments are in registers 4 (start) and 5 (length); a zero length leaves RAM untouched.
    uint32_t* gpr = machine.gpr();
    gpr[4] = 0x80001000;
    gpr[5] = 0;
    machine.ram[0x1000] = 0xAA;
    EXPECT_EQ(mipsrec_memset(machine.state), 8u);
    EXPECT_EQ(machine.ram[0x1000], 0xAA);

    // Marker bytes show any overrun: starting 8 bytes before the end of RAM with a 1 GiB length
    // clears only bytes 0x1FFFF8..0x1FFFFF, and neither the byte before them nor the scratchpad
    // changes.
    std::fill(machine.scratch.begin(), machine.scratch.end(), 0x55);
    std::fill(machine.ram.end() - 16, machine.ram.end(), 0x77);
    gpr[4] = 0x801FFFF8;
    gpr[5] = 0x40000000;
    EXPECT_EQ(mipsrec_memset(machine.state), uint32_t(INT32_MAX));
    EXPECT_EQ(machine.ram[0x1FFFF7], 0x77);
    EXPECT_EQ(machine.ram[0x1FFFF8], 0);
    EXPECT_EQ(machine.ram[0x1FFFFF], 0);
    EXPECT_EQ(machine.scratch[0], 0x55);
}

TEST_F(Access, DefaultStoresInvalidateUnlessDmaOnly) {
    // The first run builds the block at 0x80000010; a store to base 0x00200000 + 0x10 reaches its
    // mirror (0x00200010 & 0x1FFFFF = 0x10) and revokes its lookup entry.
    machine.write(0x80000010, {addiu(v0, zero, 1), break_});
    machine.runUntilStop(0x80000010);
    mipsrec_rw(machine.state, sw(t0, 0x10, zero), 0x00200000, 0, nullptr, nullptr, 0);
    EXPECT_EQ(lut_read(machine.state, lut_offset(0x80000010)), nullptr) << "mirror store revokes";

    machine.runUntilStop(0x80000010);
    mipsrec_set_unsafe_opt_flags(machine.state, OPT_INVALIDATE_DMA_ONLY);
    machine.runUntilStop(0x80000010);
    // With the DMA-only option, rewriting the word that is already there leaves the rebuilt
    // block's lookup entry in place.
    mipsrec_rw(machine.state, sw(t0, 0x10, zero), 0, machine.read32(0x80000010), nullptr, nullptr, 0);
    EXPECT_NE(lut_read(machine.state, lut_offset(0x80000010)), nullptr);
}

TEST_F(Access, AccessOutsideEveryEntryIsASegfault) {
    // Stderr is captured so the message naming the address can be checked.
    testing::internal::CaptureStderr();
    // 0x1F000000 falls in no memory entry: the load returns 0 and sets only the segfault flag.
    EXPECT_EQ(mipsrec_rw(machine.state, lw(t0, 0, zero), 0x1F000000, 0, nullptr, nullptr, 0), 0u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_SEGFAULT);
    EXPECT_NE(err.find("invalid load/store at address PC 0x1f000000"), std::string::npos);
}

}  // namespace
