// Hand-written programs on the delicate paths of the interpreter and the
// code emitter, each run compiled, interpreted and on the reference
// interpreter, and compared.

#include "Harness.h"
#include "ReferenceCpu.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80010000, kData = 0x80020000;

struct Program {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> pieces;
    std::vector<std::pair<uint32_t, uint32_t>> registers;
};

// Runs the program compiled and through the interpreter alone; both must end
// as the reference does.
void compareWithReference(const Program& program, uint32_t expectFlags = EXIT_FLAG_BREAK) {
    std::vector<uint8_t> referenceRam(ReferenceCpu::kRamSize);
    ReferenceCpu reference(referenceRam);
    for (const auto& [address, words] : program.pieces) {
        std::memcpy(referenceRam.data() + (address & 0x1FFFFF), words.data(), words.size() * 4);
    }
    for (const auto& [reg, value] : program.registers) {
        reference.gpr[reg] = value;
    }
    reference.pc = kCode;
    ASSERT_EQ(reference.run(100000), ReferenceCpu::Stop::Break);

    for (const bool compiled : {true, false}) {
        SCOPED_TRACE(compiled ? "compiled" : "interpreted");
        TestMachine machine;
        for (const auto& [address, words] : program.pieces) {
            machine.write(address, words);
        }
        for (const auto& [reg, value] : program.registers) {
            machine.gpr()[reg] = value;
        }
        const uint32_t stop = compiled ? machine.runUntilStop(kCode) : machine.interpretUntilStop(kCode);
        EXPECT_EQ(mipsrec_exit_flags(machine.state), expectFlags);
        EXPECT_EQ(stop, reference.pc);
        for (uint32_t reg = 1; reg < 32; ++reg) {
            EXPECT_EQ(machine.gpr()[reg], reference.gpr[reg]) << "register " << reg;
        }
        EXPECT_EQ(machine.gpr()[REG_LO], reference.lo);
        EXPECT_EQ(machine.gpr()[REG_HI], reference.hi);
        EXPECT_TRUE(machine.ram == referenceRam);
    }
}

TEST(Interpreter, LoadInAReturnDelaySlot) {
    // The instruction at the return address sits in the load's delay slot.
    compareWithReference({{{kCode, {jal(0x80010100), nop, addu(v1, v0, zero), break_}},
                           {0x80010100, {jr(ra), lw(v0, 0, a0)}},
                           {kData, {99}}},
                          {{v0, 7}, {a0, kData}}});
    // A later write to the loaded register wins over the held-back load.
    compareWithReference({{{kCode, {jal(0x80010100), nop, addiu(v0, zero, 5), break_}},
                           {0x80010100, {jr(ra), lw(v0, 0, a0)}},
                           {kData, {99}}},
                          {{a0, kData}}});
    // A branch at the target is decided on the old value.
    compareWithReference({{{kCode, {jal(0x80010100), nop, blez(v0, 2), nop, addiu(t0, zero, 1), break_}},
                           {0x80010100, {jr(ra), lw(v0, 0, a0)}},
                           {kData, {99}}},
                          {{a0, kData}}});
}

TEST(Interpreter, BranchInADelaySlot) {
    // The second branch goes to its own target, relative to its own address;
    // the first target runs as its delay slot.
    compareWithReference({{{kCode,
                            {beq(zero, zero, 3), beq(zero, zero, 5), addiu(v0, zero, 1), break_, addiu(v1, zero, 2),
                             addiu(v0, zero, 3), break_, addiu(a2, zero, 4), break_}}},
                          {}});
    // Not taken: the delay-slot branch runs as an ordinary branch.
    compareWithReference({{{kCode,
                            {bne(zero, zero, 3), beq(zero, zero, 3), addiu(v1, zero, 2), addiu(v0, zero, 3), break_,
                             addiu(a2, zero, 4), break_}}},
                          {}});
}

TEST(Interpreter, UnalignedAccessesAndDivision) {
    std::vector<uint32_t> code;
    for (int p = 0; p < 4; ++p) {
        code.push_back(lwl(t0 + p, 3 + p, a0));
        code.push_back(lwr(t0 + p, p, a0));
    }
    code.insert(code.end(), {lwr(s0, 1, a0), lwl(s1, 2, a0), nop, swl(t1, 9, a1), swr(t2, 14, a1), div(a2, zero),
                             mflo(s2), mfhi(s3), div(a3, a2), mflo(s4), mfhi(s5), addiu(t9, zero, -1), div(a3, t9),
                             mflo(s6), mfhi(s7), divu(a2, zero), mflo(v0), mfhi(v1), break_});
    compareWithReference(
        {{{kCode, code}, {kData, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0, 0, 0}}},
         {{a0, kData}, {a1, kData}, {a2, 0xFFFFFFF9}, {a3, 0x80000000}, {s0, 0xCAFEBABE}, {s1, 0xDEADBEEF}}});
}

TEST(Interpreter, Cop0MovesAndReturnFromException) {
    compareWithReference(
        {{{kCode,
           {lui(t0, 0), ori(t0, t0, 0x0034), mtc0(t0, 12), nop, rfe, mfc0(v0, 12), nop, addu(v1, v0, zero), break_}}},
         {}});
}

TEST(Interpreter, ExceptionsStopAtTheirInstruction) {
    TestMachine machine;
    machine.write(kCode, {addiu(t0, zero, 1), j(0x80010100), syscall_});
    EXPECT_EQ(machine.runUntilStop(kCode), kCode + 8);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_SYSCALL | EXIT_FLAG_DELAY_SLOT_EXCEPTION);

    machine.write(0x80010200, {addiu(t0, zero, 1), 0xFC000000});
    EXPECT_EQ(machine.runUntilStop(0x80010200), 0x80010204u);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_UNKNOWN_OPCODE);
}

TEST(Interpreter, ZeroRegisterStaysZero) {
    TestMachine machine;
    machine.write(kCode, {addiu(zero, zero, 5), lui(zero, 0x1234), lw(zero, 0, a0), jal(0x80010100), nop});
    machine.write(0x80010100, {jalr(zero, ra), nop});
    machine.write(kCode + 20, {break_});
    machine.gpr()[a0] = kData;
    machine.write(kData, {0xFFFFFFFF});
    machine.runUntilStop(kCode);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BREAK);
    EXPECT_EQ(machine.gpr()[zero], 0u);
}

}  // namespace
