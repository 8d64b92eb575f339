#pragma once
// Guest memory and coprocessor access for generated code and the interpreter.

#include "mipsrec/internal.h"

extern const mipsrec_map_callbacks mipsrec_default_ops;

// Whether a load (or store) reaching this final map entry goes through its
// callbacks: a table may leave the slots of one kind empty, and an empty slot
// is plain host access.
bool mipsrec_access_has_callbacks(const mipsrec_mem_map* final, bool store);

// One load or store of a guest instruction; flags, when given, are the
// opcode record's (so the access can tag its I/O mode).
uint32_t mipsrec_rw(mipsrec_state* state, uint32_t opcode, uint32_t base, uint32_t data, uint32_t* flags,
                    mipsrec_block* block, uint16_t offset);

// The host functions generated code reaches through the RW wrapper.
void mipsrec_rw_cb(mipsrec_state* state, uint32_t opcode);
void mipsrec_rw_generic_cb(mipsrec_state* state, uint32_t argument);
void mipsrec_mfc_cb(mipsrec_state* state, uint32_t opcode);
void mipsrec_mtc_cb(mipsrec_state* state, uint32_t opcode);
void mipsrec_cp_cb(mipsrec_state* state, uint32_t opcode);

uint32_t mipsrec_mfc(mipsrec_state* state, uint32_t opcode);
uint32_t mipsrec_mfc2(mipsrec_state* state, uint32_t reg);
void mipsrec_mtc(mipsrec_state* state, uint32_t opcode, uint32_t reg, uint32_t value);
void mipsrec_mtc0(mipsrec_state* state, uint32_t reg, uint32_t value);
void mipsrec_rfe(mipsrec_state* state);
void mipsrec_cp(mipsrec_state* state, uint32_t opcode);

// The native body of the recognised memset routine; answers its cycles.
uint32_t mipsrec_memset(mipsrec_state* state);
// The guest word at pc; an address outside every entry raises the segfault
// exit flag and reads as 0.
uint32_t mipsrec_read_opcode(mipsrec_state* state, uint32_t pc);
void segfault_cb(mipsrec_state* state, uint32_t address, const mipsrec_block* block);
