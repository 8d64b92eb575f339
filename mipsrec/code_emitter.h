#pragma once
// The code emitter: turns the instructions of a block's opcode list into host
// code on registers of the register cache. This header is shared by the
// emitter's frame (branches, jumps, exits), the arithmetic and coprocessor
// handlers and the memory access handlers.

#include "mipsrec/block.h"
#include "mipsrec/opcode.h"
#include "mipsrec/regcache.h"

using mipsrec_rec_handler = void (*)(mipsrec_cstate*, const mipsrec_block*, uint16_t index);

// The register number that stands for "the next pc is a constant".
inline constexpr uint16_t kNoRegister = 255;

// Failure codes of a compilation (negative errors, the fallback's detail).
inline constexpr int kCompileOutOfMemory = -12;     // -ENOMEM
inline constexpr int kCompileNoRegisters = -28;     // -ENOSPC
inline constexpr int kCompileNoBranchTarget = -2;   // -ENOENT
inline constexpr int kCompileAssemblerError = -22;  // -EINVAL

// The frame of one instruction (and its delay slot when it is a branch).
void mipsrec_rec_opcode(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index);
void mipsrec_emit_jump_to_interpreter(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index);
void mipsrec_emit_end_of_block(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint16_t reg_new_pc,
                               uint32_t imm, uint16_t ra_reg, uint32_t link, bool update_cycles);
// The exit of a block whose last instruction lets execution run on.
void mipsrec_emit_fall_through(mipsrec_cstate* cstate, const mipsrec_block* block);
void rec_exit_early(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint32_t exit_flags,
                    uint32_t pc);
void mipsrec_do_early_unload(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index);
void call_to_c_wrapper(mipsrec_cstate* cstate, mipsrec_c_wrapper function, uint32_t argument);

// Shared pieces of the handlers.
inline asmjit::x86::Assembler& rec_jit(mipsrec_cstate* cstate) { return cstate->jit->as; }
inline const mipsrec_opcode& rec_op(const mipsrec_block* block, uint16_t index) {
    return block->opcode_list->ops[index];
}
// The guest address of the instruction at index, counted in instructions
// from its place before a delay-slot switch.
uint32_t get_branch_pc(const mipsrec_block* block, uint16_t index, int32_t offset);
uint32_t get_ds_pc(const mipsrec_block* block, uint16_t index, int32_t offset);
// A constant into a guest register (a complete write: the register is dirty).
void rec_movi(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t reg, uint32_t value);
// Whether a delay-slot load or COP move writes temp_reg instead of rt.
bool rec_holds_back(const mipsrec_cstate* cstate, const mipsrec_opcode& op);
// Writes every paired LUI that has not reached the state yet.
void rec_store_movi(mipsrec_cstate* cstate);

// Arithmetic, logic, multiply and divide, meta and coprocessor handlers.
void rec_special_SLL(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SRL(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SRA(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SLLV(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SRLV(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SRAV(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MFHI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MTHI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MFLO(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MTLO(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MULT(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_MULTU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_DIV(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_DIVU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_ADD(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_ADDU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SUB(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SUBU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_AND(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_OR(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_XOR(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_NOR(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SLT(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_special_SLTU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_ADDI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_ADDIU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SLTI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SLTIU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_ANDI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_ORI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_XORI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LUI(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_MULT2(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_MOV(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_EXTC_EXTS(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_COM(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp0_MFC0(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp0_CFC0(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp0_MTC0(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp0_CTC0(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp0_RFE(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp2_basic_MFC2(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp2_basic_CFC2(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp2_basic_MTC2(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_cp2_basic_CTC2(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_CP(mipsrec_cstate*, const mipsrec_block*, uint16_t);

// Loads and stores.
void rec_LB(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LH(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LWL(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LW(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LBU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LHU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_LWR(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SB(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SH(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SWL(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SW(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_SWR(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_LWU(mipsrec_cstate*, const mipsrec_block*, uint16_t);
void rec_meta_SWU(mipsrec_cstate*, const mipsrec_block*, uint16_t);

// The host memory generated code may reach directly, decided from the map.
mipsrec_inline_regions mipsrec_find_inline_regions(const mipsrec_state* state);
