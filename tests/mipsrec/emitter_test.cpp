// Code generation: division edges, the register cache running out, the host
// memory inline code may touch, callbacks decided on the final map entry,
// unaligned pairs across the end of an entry, and the stop after a Status
// write. Programs run compiled and through the interpreter alone.

#include "Harness.h"
#include "ReferenceCpu.h"

#include "mipsrec/code_emitter.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80010000;

struct Stop {
    uint32_t pc;
    uint32_t flags;
};

Stop run(TestMachine& machine, bool compiled, uint32_t pc = kCode) {
    const uint32_t stop = compiled ? machine.runUntilStop(pc) : machine.interpretUntilStop(pc);
    return {stop, mipsrec_exit_flags(machine.state)};
}

TEST(Emitter, DivisionEdgesGiveTheConsolesResults) {
    struct Case {
        uint32_t function, dividend, divisor, lo, hi;
    };
    const Case cases[] = {
        {26, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},  // the one signed overflow: no host trap
        {26, 5, 0, 0xFFFFFFFF, 5},                    // by zero, non-negative dividend
        {26, 0xFFFFFFFB, 0, 1, 0xFFFFFFFB},           // by zero, negative dividend
        {27, 7, 0, 0xFFFFFFFF, 7},                    // unsigned by zero
        {26, 0xFFFFFFF9, 2, 0xFFFFFFFD, 0xFFFFFFFF},  // rounds toward zero
        {27, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {24, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},  // MULT
        {25, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFE},  // MULTU
    };
    for (const Case& c : cases) {
        for (const bool compiled : {true, false}) {
            for (const bool knownDivisor : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "function " << c.function << " " << std::hex << c.dividend << " / " << c.divisor
                             << (compiled ? " compiled" : " interpreted") << (knownDivisor ? ", known divisor" : ""));
                TestMachine machine;
                // A known divisor with a set bit drops the zero check.
                const std::vector<uint32_t> known = {lui(t1, c.divisor >> 16), ori(t1, t1, c.divisor & 0xFFFF)};
                std::vector<uint32_t> program = knownDivisor ? known : std::vector<uint32_t>{};
                program.push_back(special(c.function, t0, t1, 0));
                program.insert(program.end(), {mflo(v0), mfhi(v1), break_});
                machine.write(kCode, program);
                machine.gpr()[t0] = c.dividend;
                machine.gpr()[t1] = c.divisor;
                EXPECT_EQ(run(machine, compiled).flags, EXIT_FLAG_BREAK);
                EXPECT_EQ(machine.gpr()[v0], c.lo);
                EXPECT_EQ(machine.gpr()[v1], c.hi);
                if (compiled) {
                    EXPECT_EQ(mipsrec_get_execution_stats(machine.state)->fallbacks, 0u);
                }
            }
        }
    }
}

TEST(Emitter, RunningOutOfRegistersAbandonsTheCompilation) {
    TestMachine machine;
    mipsrec_cstate* cstate = machine.state->cstate;
    mipsrec_regcache* cache = cstate->reg_cache;
    mipsrec_jit* jit = mipsrec_jit_new();
    ASSERT_NE(jit, nullptr);
    mipsrec_regcache_reset(cache);
    cache->exhausted = false;
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < kNativeRegisters; ++i) {
        mipsrec_alloc_reg_temp(cache, jit->as);
    }
    EXPECT_FALSE(cache->exhausted);
    mipsrec_alloc_reg_in(cache, jit->as, t0, 0);
    EXPECT_TRUE(cache->exhausted);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No more registers! Abandon ship!"), std::string::npos);

    // An instruction emitted with every register taken reports it too; the
    // compilation loop stops there and the block is left to the interpreter.
    machine.write(kCode, {addu(v0, a0, a1), break_});
    mipsrec_block* block = mipsrec_get_block(machine.state, kCode);
    ASSERT_NE(block, nullptr);
    mipsrec_regcache_reset(cache);
    cache->exhausted = false;
    for (mipsrec_native_register& nreg : cache->nregs) {
        nreg.locked = true;
    }
    cstate->jit = jit;
    testing::internal::CaptureStderr();
    mipsrec_rec_opcode(cstate, block, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cache->exhausted);
    mipsrec_jit_free(jit);
    mipsrec_regcache_reset(cache);
    cache->exhausted = false;

    // Compiled as usual the block runs, its registers suffice.
    machine.gpr()[a0] = 2;
    machine.gpr()[a1] = 3;
    EXPECT_EQ(run(machine, true).flags, EXIT_FLAG_BREAK);
    EXPECT_EQ(machine.gpr()[v0], 5u);
    EXPECT_EQ(mipsrec_get_execution_stats(machine.state)->blocks_compiled, 1u);
}

TEST(Emitter, InlineAccessesTouchOnlyTheMemoryTheyWereProvenFor) {
    for (const bool compiled : {true, false}) {
        SCOPED_TRACE(compiled ? "compiled" : "interpreted");
        TestMachine machine;
        // Entry 9: 4 KiB of host memory of its own at 0x1F000000. An access
        // through an unknown base is tagged direct by its first run; the
        // recompiled inline path must hand it to the call path, not reach
        // into the scratchpad's or RAM's host memory at a wild offset.
        std::vector<uint8_t> expansion(0x1000);
        const uint32_t marker = 0x5EED1234;
        std::memcpy(expansion.data() + 0x10, &marker, 4);
        mipsrec_destroy(machine.state);
        machine.map[9] = {0x1F000000, 0x1000, expansion.data(), nullptr, nullptr};
        machine.state = mipsrec_init("test", machine.map, 18, &machine.ops);
        ASSERT_NE(machine.state, nullptr);
        machine.write(kCode, {
                                 lw(v0, 0x10, a0),
                                 nop,
                                 sw(v0, 0x20, a0),
                                 sb(v0, 0, a1),  // the scratchpad's last byte, through an unknown base
                                 break_,
                             });
        machine.gpr()[a0] = 0x1F000000;
        machine.gpr()[a1] = 0x1F8003FF;
        // Three runs: untagged, then the tagged code compiled again.
        for (int pass = 0; pass < 3; ++pass) {
            machine.gpr()[v0] = 0;
            std::memset(expansion.data() + 0x20, 0, 4);
            EXPECT_EQ(run(machine, compiled).flags, EXIT_FLAG_BREAK);
            EXPECT_EQ(machine.gpr()[v0], marker);
            uint32_t stored;
            std::memcpy(&stored, expansion.data() + 0x20, 4);
            EXPECT_EQ(stored, marker);
            EXPECT_EQ(machine.scratch[0x3FF], 0x34);
            for (uint32_t i = 0; i < 0x3FF; ++i) {
                ASSERT_EQ(machine.scratch[i], 0) << "scratchpad byte " << i;
            }
        }
        if (compiled) {
            EXPECT_EQ(mipsrec_get_execution_stats(machine.state)->blocks_compiled, 2u) << "recompiled once tagged";
        }
    }
}

TEST(Emitter, StoresToRamMirrorsReachTheStoreCallbacks) {
    for (const bool compiled : {true, false}) {
        SCOPED_TRACE(compiled ? "compiled" : "interpreted");
        TestMachine::Options options;
        options.memory = TestMachine::Callbacks::StoresOnly;
        TestMachine machine(options);
        machine.write(kCode, {
                                 sw(t0, 0x100, a0),  // unknown base, in the first mirror
                                 lui(t1, 0x0040),
                                 sw(t0, 0x104, t1),  // known base, in the second mirror
                                 lui(t2, 0x8000),
                                 sw(t0, 0x108, t2),    // known base, RAM itself
                                 lw(v0, 0x100, zero),  // loads have no callback here: they stay inline
                                 lw(v1, 0x100, t2),
                                 break_,
                             });
        machine.gpr()[a0] = 0x00200000;
        machine.gpr()[t0] = 0xCAFEF00D;
        EXPECT_EQ(run(machine, compiled).flags, EXIT_FLAG_BREAK);
        EXPECT_EQ(machine.memoryCallbacks, 3u) << "every store, no load";
        EXPECT_EQ(machine.read32(0x100), 0xCAFEF00Du);
        EXPECT_EQ(machine.read32(0x104), 0xCAFEF00Du);
        EXPECT_EQ(machine.read32(0x108), 0xCAFEF00Du);
        EXPECT_EQ(machine.gpr()[v1], 0xCAFEF00Du);
    }
}

TEST(Emitter, UnalignedPairsAcrossTheEndOfAnEntryAreSplit) {
    // lwl/lwr and swl/swr over the last two bytes of RAM and the first two of
    // its first mirror (RAM again): merged into one unaligned word, split
    // back into the two aligned words of their entries. Twice round, so the
    // second pass runs the tagged, recompiled code.
    const std::vector<uint32_t> program = {
        addiu(s0, zero, 2),
        lwl(v0, 1, a0),  // loop: 0x801FFFFE .. 0x80200001
        lwr(v0, -2, a0),
        swl(v1, 1, a1),
        swr(v1, -2, a1),
        special(38, t2, v0, t2),  // xor: both words read count
        addiu(s0, s0, -1),
        bne(s0, zero, -7),
        nop,
        break_,
    };
    for (const auto callbacks : {TestMachine::Callbacks::None, TestMachine::Callbacks::All}) {
        std::vector<uint8_t> referenceRam(ReferenceCpu::kRamSize);
        referenceRam[0x1FFFFE] = 0x11;
        referenceRam[0x1FFFFF] = 0x22;
        referenceRam[0] = 0x33;
        referenceRam[1] = 0x44;
        std::memcpy(referenceRam.data() + 0x10000, program.data(), program.size() * 4);
        ReferenceCpu reference(referenceRam);
        reference.gpr[a0] = 0x80200000;
        reference.gpr[a1] = 0x80200000;
        reference.gpr[v1] = 0xA1B2C3D4;
        reference.pc = kCode;
        ASSERT_EQ(reference.run(1000), ReferenceCpu::Stop::Break);
        ASSERT_EQ(reference.gpr[t2], 0x44332211u ^ 0xA1B2C3D4u);

        for (const bool compiled : {true, false}) {
            SCOPED_TRACE(compiled ? "compiled" : "interpreted");
            TestMachine::Options options;
            options.memory = callbacks;
            TestMachine machine(options);
            machine.ram[0x1FFFFE] = 0x11;
            machine.ram[0x1FFFFF] = 0x22;
            machine.ram[0] = 0x33;
            machine.ram[1] = 0x44;
            machine.write(kCode, program);
            machine.gpr()[a0] = machine.gpr()[a1] = 0x80200000;
            machine.gpr()[v1] = 0xA1B2C3D4;
            EXPECT_EQ(run(machine, compiled).flags, EXIT_FLAG_BREAK);
            EXPECT_EQ(machine.gpr()[t2], reference.gpr[t2]);
            EXPECT_TRUE(machine.ram == referenceRam);
        }
    }

    // At the end of the scratchpad nothing follows: the access is refused
    // as outside every entry, and no byte beyond the scratchpad is touched.
    for (const bool compiled : {true, false}) {
        TestMachine machine;
        machine.write(kCode, {lwl(v0, 1, a0), lwr(v0, -2, a0), break_});
        machine.gpr()[a0] = 0x1F800400;
        EXPECT_EQ(run(machine, compiled).flags & EXIT_FLAG_SEGFAULT, EXIT_FLAG_SEGFAULT);
    }
}

TEST(Emitter, AStatusWriteThatEnablesInterruptsStopsTheRunAfterIt) {
    for (const bool compiled : {true, false}) {
        SCOPED_TRACE(compiled ? "compiled" : "interpreted");
        TestMachine machine;
        machine.write(kCode, {ori(t0, zero, 0x401), mtc0(t0, 12), addiu(v0, zero, 1), break_});
        machine.gpr()[v0] = 7;
        mipsrec_reset_cycle_count(machine.state, 0);
        const uint32_t pc = compiled ? mipsrec_execute(machine.state, kCode, 100000)
                                     : mipsrec_run_interpreter(machine.state, kCode, 100000);
        EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_CHECK_INTERRUPT);
        EXPECT_EQ(pc, kCode + 8);
        EXPECT_EQ(machine.gpr()[v0], 7u) << "nothing after the write ran";
        EXPECT_EQ(mipsrec_get_registers(machine.state)->cp0[12], 0x401u);
        // The run resumes after the write.
        EXPECT_EQ(run(machine, compiled, pc).flags, EXIT_FLAG_BREAK);
        EXPECT_EQ(machine.gpr()[v0], 1u);
    }
}

TEST(Emitter, StopsAtUnknownInstructionsAndExceptionsInDelaySlots) {
    struct Case {
        const char* what;
        std::vector<uint32_t> program;
        uint32_t flags, pc;
    };
    const Case cases[] = {
        {"primary opcode 0x3f", {addiu(v0, zero, 1), 0xFC000000u, break_}, EXIT_FLAG_UNKNOWN_OPCODE, kCode + 4},
        {"primary opcode 0x3b", {addiu(v0, zero, 1), 0xEC000000u}, EXIT_FLAG_UNKNOWN_OPCODE, kCode + 4},
        {"SPECIAL function 1",
         {addiu(v0, zero, 1), special(1, t0, t1, t2), break_},
         EXIT_FLAG_UNKNOWN_OPCODE,
         kCode + 4},
        {"SYSCALL in a jump's delay slot",
         {addiu(v0, zero, 1), j(kCode + 0x100), syscall_},
         EXIT_FLAG_SYSCALL | EXIT_FLAG_DELAY_SLOT_EXCEPTION,
         kCode + 8},
        {"BREAK in a branch's delay slot",
         {addiu(v0, zero, 1), bne(v0, zero, 8), break_},
         EXIT_FLAG_BREAK | EXIT_FLAG_DELAY_SLOT_EXCEPTION,
         kCode + 8},
    };
    for (const Case& c : cases) {
        for (const bool compiled : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (compiled ? ", compiled" : ", interpreted"));
            TestMachine machine;
            machine.write(kCode, c.program);
            const Stop stop = run(machine, compiled);
            EXPECT_EQ(stop.flags, c.flags);
            EXPECT_EQ(stop.pc, c.pc);
            EXPECT_EQ(machine.gpr()[v0], 1u);
        }
    }
}

TEST(Emitter, AnIdleLoopSpendsTheRestOfTheRun) {
    TestMachine machine;
    // Polling a word of RAM (a known address, so the load runs inline).
    machine.write(kCode, {lw(t0, 0x100, zero), nop, beq(t0, zero, -3), nop, break_});
    mipsrec_reset_cycle_count(machine.state, 0);
    EXPECT_EQ(mipsrec_execute(machine.state, kCode, 100000), kCode);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), 0u);
    // The loop is left after a few turns with every cycle spent, not after
    // the thousands of turns the cycles would pay for.
    EXPECT_LT(mipsrec_get_execution_stats(machine.state)->compiled_instructions, 100u);
    EXPECT_GE(mipsrec_current_cycle_count(machine.state), 100000u);
    machine.write(0x80000100, {1});
    EXPECT_EQ(run(machine, true).flags, EXIT_FLAG_BREAK);
}

TEST(Emitter, AnInlineStoreOverCompiledCodeRevokesIt) {
    // A routine is compiled, then its first and its third word are patched
    // through stores the optimizer proves to hit RAM; the next call runs the
    // new words, also the one in the middle of the block.
    const uint32_t routine = 0x80011000;
    for (const bool compiled : {true, false}) {
        SCOPED_TRACE(compiled ? "compiled" : "interpreted");
        TestMachine machine;
        machine.write(routine, {addiu(v0, zero, 1), jr(ra), addiu(v0, v0, 10)});
        machine.write(kCode, {
                                 jal(routine),
                                 nop,
                                 addu(s0, v0, zero),
                                 lui(t0, 0x8001),
                                 lui(t1, addiu(v0, zero, 2) >> 16),
                                 ori(t1, t1, addiu(v0, zero, 2) & 0xFFFF),
                                 sw(t1, 0x1000, t0),
                                 lui(t1, addiu(v0, v0, 20) >> 16),
                                 ori(t1, t1, addiu(v0, v0, 20) & 0xFFFF),
                                 sw(t1, 0x1008, t0),
                                 jal(routine),
                                 nop,
                                 break_,
                             });
        EXPECT_EQ(run(machine, compiled).flags, EXIT_FLAG_BREAK);
        EXPECT_EQ(machine.gpr()[s0], 11u);
        EXPECT_EQ(machine.gpr()[v0], 22u);
    }
}

}  // namespace
