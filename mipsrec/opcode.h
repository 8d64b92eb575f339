/*
 * Defines how an R3000A instruction word is taken apart and built, and the flag word that analysis
 * passes store on each mipsrec_opcode record. Field getters and with_* setters work on the raw
 * word, kAccessInfo tells per primary opcode whether and how the word touches memory, and the
 * mips:: encoders build words for patterns and tests. The flag word keeps bits 0 and 1 for every
 * instruction, gives bits 2-9 to loads and stores, reuses bits 3-5 with other meanings for
 * branches and for multiplies and divides, and holds register-cache hints in bits 26-31. The
 * register masks returned by the declared functions put GPRs in bits 0-31, LO in 32 and HI in 33.
 */
#pragma once
// The opcode model: fields of an instruction word, the flag word that passes
// leave on each opcode record, register masks and block scans.

#include "mipsrec/internal.h"

#include <array>

// Values are the word's top six bits, as op_primary returns them. The OP_META entries are forms
// built here rather than by an assembler: make_meta sets OP_META, and the META multiply, LWU and
// SWU forms have their own cases in the masks and the access table.
enum mipsrec_primary : uint32_t {
    OP_SPECIAL = 0,
    OP_REGIMM = 1,
    OP_J = 2,
    OP_JAL = 3,
    OP_BEQ = 4,
    OP_BNE = 5,
    OP_BLEZ = 6,
    OP_BGTZ = 7,
    OP_ADDI = 8,
    OP_ADDIU = 9,
    OP_SLTI = 10,
    OP_SLTIU = 11,
    OP_ANDI = 12,
    OP_ORI = 13,
    OP_XORI = 14,
    OP_LUI = 15,
    OP_CP0 = 16,
    OP_CP2 = 18,
    OP_META_MULT2 = 25,
    OP_META_MULTU2 = 26,
    OP_META_LWU = 27,
    OP_META_SWU = 28,
    OP_LB = 32,
    OP_LH = 33,
    OP_LWL = 34,
    OP_LW = 35,
    OP_LBU = 36,
    OP_LHU = 37,
    OP_LWR = 38,
    OP_SB = 40,
    OP_SH = 41,
    OP_SWL = 42,
    OP_SW = 43,
    OP_SWR = 46,
    OP_LWC2 = 50,
    OP_UNSERVED = 59,
    OP_SWC2 = 58,
    OP_META = 60,
};

enum mipsrec_special : uint32_t {
    SP_SLL = 0,
    SP_SRL = 2,
    SP_SRA = 3,
    SP_SLLV = 4,
    SP_SRLV = 6,
    SP_SRAV = 7,
    SP_JR = 8,
    SP_JALR = 9,
    SP_SYSCALL = 12,
    SP_BREAK = 13,
    SP_MFHI = 16,
    SP_MTHI = 17,
    SP_MFLO = 18,
    SP_MTLO = 19,
    SP_MULT = 24,
    SP_MULTU = 25,
    SP_DIV = 26,
    SP_DIVU = 27,
    SP_ADD = 32,
    SP_ADDU = 33,
    SP_SUB = 34,
    SP_SUBU = 35,
    SP_AND = 36,
    SP_OR = 37,
    SP_XOR = 38,
    SP_NOR = 39,
    SP_SLT = 42,
    SP_SLTU = 43,
};

enum mipsrec_regimm : uint32_t {
    RI_BLTZ = 0,
    RI_BGEZ = 1,
    RI_BLTZAL = 16,
    RI_BGEZAL = 17
};
// Values of the rs field in a COP0 or COP2 word; is_cop_move accepts only rs below 16, which
// leaves CP0_RFE out.
enum mipsrec_cop_rs : uint32_t {
    CP_MFC = 0,
    CP_CFC = 2,
    CP_MTC = 4,
    CP_CTC = 6,
    CP0_RFE = 16
};
// Sub-operations of an OP_META word, kept in its low five bits, where make_meta puts them and
// op_meta_sub reads them.
enum mipsrec_meta : uint32_t {
    META_MOV = 0,
    META_EXTC = 1,
    META_EXTS = 2,
    META_COM = 3
};

// What an instruction does to guest memory, one row per primary opcode.
struct mipsrec_access_info {
    uint8_t bytes = 0;          // the access's width: 1, 2 or 4; 0 when it is no load or store
    bool store = false;         // writes memory (else, with a width, reads it)
    bool sign_extends = false;  // LB, LH
    bool partial = false;       // LWL, LWR, SWL, SWR: part of the aligned word, merged with a register
    bool merged = false;        // LWU, SWU: an LWL/LWR or SWL/SWR pair as one unaligned word
    bool cop2 = false;          // LWC2, SWC2: the register is a COP2 data register
};

// Rows left unset stay zero-initialised, so bytes = 0 marks each primary opcode that does not
// touch memory. The table is built at compile time with one row for each of the 64 primary values.
inline constexpr auto kAccessInfo = [] {
    std::array<mipsrec_access_info, 64> table{};
    table[OP_LB] = {.bytes = 1, .sign_extends = true};
    table[OP_LBU] = {.bytes = 1};
    table[OP_LH] = {.bytes = 2, .sign_extends = true};
    table[OP_LHU] = {.bytes = 2};
    table[OP_LW] = {.bytes = 4};
    table[OP_LWL] = table[OP_LWR] = {.bytes = 4, .partial = true};
    table[OP_META_LWU] = {.bytes = 4, .merged = true};
    table[OP_LWC2] = {.bytes = 4, .cop2 = true};
    table[OP_SB] = {.bytes = 1, .store = true};
    table[OP_SH] = {.bytes = 2, .store = true};
    table[OP_SW] = {.bytes = 4, .store = true};
    table[OP_SWL] = table[OP_SWR] = {.bytes = 4, .store = true, .partial = true};
    table[OP_META_SWU] = {.bytes = 4, .store = true, .merged = true};
    table[OP_SWC2] = {.bytes = 4, .store = true, .cop2 = true};
    return table;
}();

// w >> 26 is at most 63, so any word indexes the table within range.
inline constexpr const mipsrec_access_info& opcode_access(uint32_t w) { return kAccessInfo[w >> 26]; }

inline uint32_t op_primary(uint32_t w) { return w >> 26; }
inline uint32_t op_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t op_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t op_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t op_sa(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t op_funct(uint32_t w) { return w & 63; }
inline uint32_t op_imm(uint32_t w) { return w & 0xFFFF; }
// Sign-extends the 16-bit immediate: 0xFFFF gives -1 and 0x8000 gives -32768, while op_imm leaves
// the same bits unsigned.
inline int32_t op_simm(uint32_t w) { return int16_t(w & 0xFFFF); }
// The 26-bit word index of J and JAL, as mips::j stores it.
inline uint32_t op_target(uint32_t w) { return w & 0x3FFFFFF; }
inline uint32_t op_meta_sub(uint32_t w) { return w & 31; }
inline uint32_t op_mult_shift(uint32_t w) { return w & 63; }
// The HI destination of a multiply or divide sits where a shift amount would (bits 6-10);
// mult_div_writes reads 0 there as the HI register itself.
inline uint32_t op_hi_dest(uint32_t w) { return (w >> 6) & 31; }

// Each with_* clears one field and ORs in the new value; r must be below 32, since a larger value
// spills into the neighbouring fields. with_imm masks its value, so passing 0xFFFFFFFF sets
// 0xFFFF.
inline uint32_t with_rs(uint32_t w, uint32_t r) { return (w & ~(31u << 21)) | (r << 21); }
inline uint32_t with_rt(uint32_t w, uint32_t r) { return (w & ~(31u << 16)) | (r << 16); }
inline uint32_t with_rd(uint32_t w, uint32_t r) { return (w & ~(31u << 11)) | (r << 11); }
inline uint32_t with_imm(uint32_t w, uint32_t imm) { return (w & 0xFFFF0000u) | (imm & 0xFFFF); }
// rt, the shift field and bits 6-10 stay zero; sub is ORed in unmasked and must be below 32 for
// op_meta_sub to read it back whole.
constexpr uint32_t make_meta(uint32_t sub, uint32_t rd, uint32_t rs) {
    return OP_META << 26 | rs << 21 | rd << 11 | sub;
}

// Encoders, so that a pattern or a test program reads like assembly:
// addiu(v0, a1, -1), sw(zero, 0, a0), jr(ra).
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

// Leaving bits 26-31 clear gives primary opcode 0; no argument is masked, so each must fit its
// field.
constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// Only imm is masked, so a negative value passed through uint32_t keeps its low 16 bits: addiu(v0,
// a1, -1) stores 0xFFFF, which op_simm reads back as -1.
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// move goes into the rs field, which in a coprocessor word selects MFC, CFC, MTC, CTC or another
// operation.
constexpr uint32_t cop(uint32_t op, uint32_t move, uint32_t rt, uint32_t rd) {
    return op << 26 | move << 21 | rt << 16 | rd << 11;
}
constexpr uint32_t nop = 0;
constexpr uint32_t break_ = SP_BREAK;
// BREAK with a code in bits 16-25, where assemblers put it.
constexpr uint32_t break_code(uint32_t code) { return code << 16 | SP_BREAK; }
constexpr uint32_t syscall_ = SP_SYSCALL;
constexpr uint32_t rfe = cop(OP_CP0, CP0_RFE, 0, 0) | 16;
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return special(SP_SLL, 0, rt, rd, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return special(SP_SRL, 0, rt, rd, sa); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return special(SP_SRA, 0, rt, rd, sa); }
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return special(SP_SLLV, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return special(SP_SRLV, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return special(SP_JR, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return special(SP_JALR, rs, 0, rd); }
constexpr uint32_t mfhi(uint32_t rd) { return special(SP_MFHI, 0, 0, rd); }
constexpr uint32_t mflo(uint32_t rd) { return special(SP_MFLO, 0, 0, rd); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return special(SP_MULT, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return special(SP_MULTU, rs, rt, 0); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return special(SP_DIV, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return special(SP_DIVU, rs, rt, 0); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(SP_ADDU, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(SP_SUBU, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(SP_OR, rs, rt, rd); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return special(SP_NOR, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return special(SP_SLT, rs, rt, rd); }
// Branch offsets are in instruction words counted from the delay slot, as is_local_branch reads
// them: bne(a0, zero, -1) branches back to itself.
constexpr uint32_t bltz(uint32_t rs, int off) { return itype(OP_REGIMM, rs, RI_BLTZ, uint32_t(off)); }
constexpr uint32_t bgez(uint32_t rs, int off) { return itype(OP_REGIMM, rs, RI_BGEZ, uint32_t(off)); }
// j and jal take a byte address and keep its bits 2-27: j(0x80010000) stores 0x0004000, dropping
// the top four bits and the low two.
constexpr uint32_t j(uint32_t target) { return OP_J << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return OP_JAL << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int off) { return itype(OP_BEQ, rs, rt, uint32_t(off)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int off) { return itype(OP_BNE, rs, rt, uint32_t(off)); }
constexpr uint32_t blez(uint32_t rs, int off) { return itype(OP_BLEZ, rs, 0, uint32_t(off)); }
constexpr uint32_t bgtz(uint32_t rs, int off) { return itype(OP_BGTZ, rs, 0, uint32_t(off)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int imm) { return itype(OP_ADDIU, rs, rt, uint32_t(imm)); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(OP_ANDI, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(OP_ORI, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return itype(OP_LUI, 0, rt, imm); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return cop(OP_CP0, CP_MFC, rt, rd); }
constexpr uint32_t cfc0(uint32_t rt, uint32_t rd) { return cop(OP_CP0, CP_CFC, rt, rd); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return cop(OP_CP0, CP_MTC, rt, rd); }
constexpr uint32_t mtc2(uint32_t rt, uint32_t rd) { return cop(OP_CP2, CP_MTC, rt, rd); }
constexpr uint32_t mfc2(uint32_t rt, uint32_t rd) { return cop(OP_CP2, CP_MFC, rt, rd); }
constexpr uint32_t ctc2(uint32_t rt, uint32_t rd) { return cop(OP_CP2, CP_CTC, rt, rd); }
constexpr uint32_t cfc2(uint32_t rt, uint32_t rd) { return cop(OP_CP2, CP_CFC, rt, rd); }
constexpr uint32_t lb(uint32_t rt, int off, uint32_t base) { return itype(OP_LB, base, rt, uint32_t(off)); }
constexpr uint32_t lh(uint32_t rt, int off, uint32_t base) { return itype(OP_LH, base, rt, uint32_t(off)); }
constexpr uint32_t lwl(uint32_t rt, int off, uint32_t base) { return itype(OP_LWL, base, rt, uint32_t(off)); }
constexpr uint32_t lw(uint32_t rt, int off, uint32_t base) { return itype(OP_LW, base, rt, uint32_t(off)); }
constexpr uint32_t lbu(uint32_t rt, int off, uint32_t base) { return itype(OP_LBU, base, rt, uint32_t(off)); }
constexpr uint32_t lhu(uint32_t rt, int off, uint32_t base) { return itype(OP_LHU, base, rt, uint32_t(off)); }
constexpr uint32_t lwr(uint32_t rt, int off, uint32_t base) { return itype(OP_LWR, base, rt, uint32_t(off)); }
constexpr uint32_t sb(uint32_t rt, int off, uint32_t base) { return itype(OP_SB, base, rt, uint32_t(off)); }
constexpr uint32_t sh(uint32_t rt, int off, uint32_t base) { return itype(OP_SH, base, rt, uint32_t(off)); }
constexpr uint32_t swl(uint32_t rt, int off, uint32_t base) { return itype(OP_SWL, base, rt, uint32_t(off)); }
constexpr uint32_t sw(uint32_t rt, int off, uint32_t base) { return itype(OP_SW, base, rt, uint32_t(off)); }
constexpr uint32_t swr(uint32_t rt, int off, uint32_t base) { return itype(OP_SWR, base, rt, uint32_t(off)); }

}  // namespace mips

// Flag bits shared by every instruction.
inline constexpr uint32_t OP_FLAG_NO_DS = 1u << 0;
// find_next_reader, find_prev_writer and reg_is_dead stop at an entry carrying this flag.
inline constexpr uint32_t OP_FLAG_SYNC = 1u << 1;
// Loads and stores (MOVI also on LUI, ADDI, ADDIU, ORI).
inline constexpr uint32_t OP_FLAG_MOVI = 1u << 2;
// Bits 3-5 are reused: bit 3 is also OP_FLAG_EMULATE_BRANCH and OP_FLAG_NO_LO, bit 4 is
// OP_FLAG_LOCAL_BRANCH and OP_FLAG_NO_HI, bit 5 is OP_FLAG_IDLE_LOOP and OP_FLAG_NO_DIV_CHECK.
// Test them only after checking the instruction's kind, as should_emulate and reg_is_dead do.
inline constexpr uint32_t OP_FLAG_LOAD_DELAY = 1u << 3;
inline constexpr uint32_t OP_FLAG_SMC = 1u << 4;
inline constexpr uint32_t OP_FLAG_NO_INVALIDATE = 1u << 5;
inline constexpr uint32_t OP_FLAG_NO_MASK = 1u << 6;
// A three-bit field in bits 7-9 holding a mipsrec_io_mode value, read with op_flag_io_mode and
// written with with_io_mode.
inline constexpr uint32_t OP_FLAG_IO_MODE_SHIFT = 7;
inline constexpr uint32_t OP_FLAG_IO_MODE_MASK = 7u << 7;
// Branches and jumps.
inline constexpr uint32_t OP_FLAG_EMULATE_BRANCH = 1u << 3;
inline constexpr uint32_t OP_FLAG_LOCAL_BRANCH = 1u << 4;
inline constexpr uint32_t OP_FLAG_IDLE_LOOP = 1u << 5;
// Multiplies and divides.
inline constexpr uint32_t OP_FLAG_NO_LO = 1u << 3;
inline constexpr uint32_t OP_FLAG_NO_HI = 1u << 4;
inline constexpr uint32_t OP_FLAG_NO_DIV_CHECK = 1u << 5;
// Register-cache hints, two bits per register field.
inline constexpr uint32_t OP_FLAG_REG_RS_SHIFT = 26;
inline constexpr uint32_t OP_FLAG_REG_RT_SHIFT = 28;
inline constexpr uint32_t OP_FLAG_REG_RD_SHIFT = 30;
enum mipsrec_reg_hint : uint32_t {
    REG_HINT_NONE = 0,
    REG_HINT_UNLOAD = 1,
    REG_HINT_DISCARD = 2,
    REG_HINT_CLEAN = 3
};

// All seven values fit the three-bit field, and a cleared field reads as IO_MODE_UNKNOWN.
enum mipsrec_io_mode : uint32_t {
    IO_MODE_UNKNOWN = 0,
    IO_MODE_DIRECT = 1,
    IO_MODE_HW = 2,
    IO_MODE_RAM = 3,
    IO_MODE_BIOS = 4,
    IO_MODE_SCRATCH = 5,
    IO_MODE_DIRECT_HW = 6,
};

inline bool op_flag_no_ds(uint32_t f) { return f & OP_FLAG_NO_DS; }
inline bool op_flag_sync(uint32_t f) { return f & OP_FLAG_SYNC; }
inline bool op_flag_movi(uint32_t f) { return f & OP_FLAG_MOVI; }
inline bool op_flag_load_delay(uint32_t f) { return f & OP_FLAG_LOAD_DELAY; }
inline bool op_flag_smc(uint32_t f) { return f & OP_FLAG_SMC; }
inline bool op_flag_no_invalidate(uint32_t f) { return f & OP_FLAG_NO_INVALIDATE; }
inline bool op_flag_no_mask(uint32_t f) { return f & OP_FLAG_NO_MASK; }
inline bool op_flag_emulate_branch(uint32_t f) { return f & OP_FLAG_EMULATE_BRANCH; }
inline bool op_flag_local_branch(uint32_t f) { return f & OP_FLAG_LOCAL_BRANCH; }
inline bool op_flag_idle_loop(uint32_t f) { return f & OP_FLAG_IDLE_LOOP; }
inline bool op_flag_no_lo(uint32_t f) { return f & OP_FLAG_NO_LO; }
inline bool op_flag_no_hi(uint32_t f) { return f & OP_FLAG_NO_HI; }
inline bool op_flag_no_div_check(uint32_t f) { return f & OP_FLAG_NO_DIV_CHECK; }
inline uint32_t op_flag_io_mode(uint32_t f) { return (f & OP_FLAG_IO_MODE_MASK) >> OP_FLAG_IO_MODE_SHIFT; }
// mode must be below 8: it is shifted unmasked, so a larger value would reach bit 10 and above.
inline uint32_t with_io_mode(uint32_t f, uint32_t mode) {
    return (f & ~OP_FLAG_IO_MODE_MASK) | (mode << OP_FLAG_IO_MODE_SHIFT);
}
inline uint32_t op_flag_reg_hint(uint32_t f, uint32_t shift) { return (f >> shift) & 3; }

// Masks are 64-bit because LO and HI take bits 32 and 33; reg must be below 64, since a larger
// shift is undefined.
inline uint64_t reg_bit(uint32_t reg) { return uint64_t(1) << reg; }

// Sets of GPRs, LO and HI that an instruction reads or writes; bit 0 can appear, which is how
// is_nop finds results thrown into r0.
uint64_t opcode_read_mask(uint32_t word);
uint64_t opcode_write_mask(uint32_t word);
bool opcode_reads_register(uint32_t word, uint32_t reg);
bool opcode_writes_register(uint32_t word, uint32_t reg);
bool opcode_has_load_delay(uint32_t word);
bool opcode_is_load(uint32_t word);
bool opcode_is_store(uint32_t word);
bool opcode_is_io(uint32_t word);
bool opcode_is_mfc(uint32_t word);
uint32_t opcode_get_io_size(uint32_t word);
bool has_delay_slot(uint32_t word);
bool is_delay_slot(const mipsrec_opcode* list, uint32_t index);
mipsrec_opcode* get_delay_slot(mipsrec_opcode* list, uint32_t index);
bool is_local_branch(const mipsrec_block* block, uint32_t index);
bool should_emulate(const mipsrec_opcode* op);
bool is_unconditional_jump(uint32_t word);
bool is_syscall(uint32_t word);
bool is_nop(uint32_t word);
bool op_writes_rd(uint32_t word);

// The conditional branches (BEQ, BNE, BLEZ, BGTZ and the REGIMM forms).
bool is_conditional_branch(uint32_t word);
// A GPR load (LB...LWR) or the merged unaligned load.
bool is_gpr_load(uint32_t word);
bool is_mult_div(uint32_t word);

// These return a list index, or -1 when the scan stops before finding one.
int find_next_reader(const mipsrec_opcode* list, uint32_t count, uint32_t from, uint32_t reg);
int find_prev_writer(const mipsrec_opcode* list, uint32_t index, uint32_t reg);
bool reg_is_dead(const mipsrec_opcode* list, uint32_t count, uint32_t index, uint32_t reg);
// The range is half-open, [first, end).
bool reg_is_read(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg);
bool reg_is_written(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg);
bool reg_is_read_or_written(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg);
