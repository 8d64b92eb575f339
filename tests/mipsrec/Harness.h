#pragma once
// A small machine around a recompiler state for the tests: RAM, BIOS and
// scratchpad buffers in the system's 18-entry map shape, callbacks that
// record what they are told, and an assembler for hand-written programs.

#include "mipsrec/internal.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace mips {

enum Reg : uint32_t {
    zero,
    at,
    v0,
    v1,
    a0,
    a1,
    a2,
    a3,
    t0,
    t1,
    t2,
    t3,
    t4,
    t5,
    t6,
    t7,
    s0,
    s1,
    s2,
    s3,
    s4,
    s5,
    s6,
    s7,
    t8,
    t9,
    k0,
    k1,
    gp,
    sp,
    fp,
    ra,
};

constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t nop = 0;
constexpr uint32_t break_ = 0x0000000D;
constexpr uint32_t syscall_ = 0x0000000C;
constexpr uint32_t rfe = 0x42000010;
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, 0, rt, rd, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return special(2, 0, rt, rd, sa); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return special(3, 0, rt, rd, sa); }
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return special(4, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return special(6, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return special(8, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return special(9, rs, 0, rd); }
constexpr uint32_t mfhi(uint32_t rd) { return special(16, 0, 0, rd); }
constexpr uint32_t mflo(uint32_t rd) { return special(18, 0, 0, rd); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return special(24, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return special(25, rs, rt, 0); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return special(26, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return special(27, rs, rt, 0); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(33, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(35, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(37, rs, rt, rd); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return special(39, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return special(42, rs, rt, rd); }
constexpr uint32_t bltz(uint32_t rs, int off) { return itype(1, rs, 0, uint32_t(off)); }
constexpr uint32_t bgez(uint32_t rs, int off) { return itype(1, rs, 1, uint32_t(off)); }
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int off) { return itype(4, rs, rt, uint32_t(off)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int off) { return itype(5, rs, rt, uint32_t(off)); }
constexpr uint32_t blez(uint32_t rs, int off) { return itype(6, rs, 0, uint32_t(off)); }
constexpr uint32_t bgtz(uint32_t rs, int off) { return itype(7, rs, 0, uint32_t(off)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int imm) { return itype(9, rs, rt, uint32_t(imm)); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(12, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(13, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return itype(15, 0, rt, imm); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | rt << 16 | rd << 11; }
constexpr uint32_t cfc0(uint32_t rt, uint32_t rd) { return 0x40400000u | rt << 16 | rd << 11; }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x40800000u | rt << 16 | rd << 11; }
constexpr uint32_t mtc2(uint32_t rt, uint32_t rd) { return 0x48800000u | rt << 16 | rd << 11; }
constexpr uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x48000000u | rt << 16 | rd << 11; }
constexpr uint32_t ctc2(uint32_t rt, uint32_t rd) { return 0x48C00000u | rt << 16 | rd << 11; }
constexpr uint32_t cfc2(uint32_t rt, uint32_t rd) { return 0x48400000u | rt << 16 | rd << 11; }
constexpr uint32_t lb(uint32_t rt, int off, uint32_t base) { return itype(32, base, rt, uint32_t(off)); }
constexpr uint32_t lh(uint32_t rt, int off, uint32_t base) { return itype(33, base, rt, uint32_t(off)); }
constexpr uint32_t lwl(uint32_t rt, int off, uint32_t base) { return itype(34, base, rt, uint32_t(off)); }
constexpr uint32_t lw(uint32_t rt, int off, uint32_t base) { return itype(35, base, rt, uint32_t(off)); }
constexpr uint32_t lbu(uint32_t rt, int off, uint32_t base) { return itype(36, base, rt, uint32_t(off)); }
constexpr uint32_t lhu(uint32_t rt, int off, uint32_t base) { return itype(37, base, rt, uint32_t(off)); }
constexpr uint32_t lwr(uint32_t rt, int off, uint32_t base) { return itype(38, base, rt, uint32_t(off)); }
constexpr uint32_t sb(uint32_t rt, int off, uint32_t base) { return itype(40, base, rt, uint32_t(off)); }
constexpr uint32_t sh(uint32_t rt, int off, uint32_t base) { return itype(41, base, rt, uint32_t(off)); }
constexpr uint32_t swl(uint32_t rt, int off, uint32_t base) { return itype(42, base, rt, uint32_t(off)); }
constexpr uint32_t sw(uint32_t rt, int off, uint32_t base) { return itype(43, base, rt, uint32_t(off)); }
constexpr uint32_t swr(uint32_t rt, int off, uint32_t base) { return itype(46, base, rt, uint32_t(off)); }

}  // namespace mips

struct TestMachine {
    // Memory callbacks of RAM and the scratchpad: none, all eight (plain host
    // access, stores invalidating code, as the system's executor does), or
    // the store slots only (loads are then plain host reads).
    enum class Callbacks {
        None,
        All,
        StoresOnly
    };

    struct Options {
        Callbacks memory = Callbacks::None;
        bool cop2Transfer = false;
        void (*gteCommand)(uint32_t word, uint32_t* data, uint32_t* control) = nullptr;
        int (*boundary)(mipsrec_state*, uint32_t, uint32_t*, void*) = nullptr;
        void* boundaryOpaque = nullptr;
        int (*admission)(mipsrec_state*, const mipsrec_fallback_event*, void*) = nullptr;
    };

    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> scratch = std::vector<uint8_t>(0x400);
    mipsrec_mem_map map[18] = {};
    mipsrec_ops ops = {};
    mipsrec_state* state = nullptr;
    std::vector<bool> enableRamCalls;
    std::vector<uint32_t> cop2Commands;
    uint64_t cop2Transfers = 0;
    uint64_t memoryCallbacks = 0;
    void (*gteCommand)(uint32_t word, uint32_t* data, uint32_t* control) = nullptr;

    TestMachine() : TestMachine(Options{}) {}
    explicit TestMachine(const Options& options);
    ~TestMachine();

    uint32_t* gpr() { return mipsrec_get_registers(state)->gpr; }
    void write(uint32_t address, std::initializer_list<uint32_t> words);
    void write(uint32_t address, const std::vector<uint32_t>& words);
    uint32_t read32(uint32_t address) const;
    // Runs segments from pc until an exit flag other than the interrupt check
    // is raised; answers the final pc. Compiled code (with the interpreter
    // fallback), or the interpreter alone.
    uint32_t runUntilStop(uint32_t pc, uint32_t segmentCycles = 1u << 20, int maxSegments = 4000);
    uint32_t interpretUntilStop(uint32_t pc, uint32_t segmentCycles = 1u << 20, int maxSegments = 4000);
};
