#pragma once
// What the optimizer's passes share: the record list, the constant
// propagation state and small instruction tests.

#include "mipsrec/constprop.h"
#include "mipsrec/opcode.h"
#include "mipsrec/optimizer.h"

using cp = mipsrec_constprop_data;

inline mipsrec_opcode* ops_of(mipsrec_block* block) { return block->opcode_list->ops; }

inline bool is_special(uint32_t word, uint32_t funct) {
    return word && op_primary(word) == OP_SPECIAL && op_funct(word) == funct;
}

inline bool is_div(uint32_t word) { return is_special(word, SP_DIV) || is_special(word, SP_DIVU); }

// The index a branch at index goes to, its delay slot switched or not.
inline uint32_t branch_target_index(uint32_t index, const mipsrec_opcode& op) {
    return uint32_t(int32_t(index) + 1 + op_simm(op.word) - (op_flag_no_ds(op.flags) ? 1 : 0));
}
