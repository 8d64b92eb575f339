#pragma once
// The recompiler's side of the store observer: arming, the calls emitted
// around an observed store, and the refusal of blocks where such calls
// cannot be placed faithfully.

#include "mipsrec/internal.h"

struct mipsrec_cstate;

bool mipsrec_store_observer_matches(const mipsrec_state* state, uint32_t pc);
void mipsrec_rec_observed_store(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index,
                                mipsrec_store_observer_phase phase);
void mipsrec_notify_store_observer(mipsrec_state* state, uint32_t pc, uint32_t phase);
bool mipsrec_observed_block_unsupported(const mipsrec_state* state, const mipsrec_block* block);
