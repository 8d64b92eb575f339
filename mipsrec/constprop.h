#pragma once
// Known bits of the general registers through a block.

#include "mipsrec/internal.h"

struct mipsrec_constprop_data {
    uint32_t value;  // value of the known bits
    uint32_t known;  // bits whose value is known
    uint32_t sign;   // bits known to be copies of bit 31
};

inline constexpr uint32_t kConstpropRegs = 32;

void mipsrec_consts_init(mipsrec_constprop_data* v);
void mipsrec_consts_propagate(const mipsrec_block* block, uint32_t index, mipsrec_constprop_data* v);
void mipsrec_propagate_addi(uint32_t rs, uint32_t rd, const mipsrec_constprop_data* operand, mipsrec_constprop_data* v);
void mipsrec_propagate_sub(uint32_t rs, uint32_t rt, uint32_t rd, mipsrec_constprop_data* v);
void mipsrec_propagate_slt(uint32_t rs, uint32_t rd, bool is_signed, const mipsrec_constprop_data* rt,
                           mipsrec_constprop_data* v);
uint32_t mipsrec_get_constprop_map(const mipsrec_state* state, const mipsrec_constprop_data* v, uint32_t reg,
                                   int16_t imm);

// The known bits of a + b.
mipsrec_constprop_data mipsrec_constprop_add(mipsrec_constprop_data a, mipsrec_constprop_data b);

inline bool is_known(const mipsrec_constprop_data* v, uint32_t reg) { return v[reg].known == 0xFFFFFFFFu; }

inline bool is_known_zero(const mipsrec_constprop_data* v, uint32_t reg) {
    return is_known(v, reg) && v[reg].value == 0;
}

inline bool bits_are_known_zero(const mipsrec_constprop_data* v, uint32_t reg, uint32_t mask) {
    return (v[reg].known & mask) == mask && (v[reg].value & mask) == 0;
}

inline mipsrec_constprop_data constprop_constant(uint32_t value) { return {value, 0xFFFFFFFFu, 0}; }
