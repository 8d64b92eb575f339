// Early unloading pass: register-cache hints that write back, discard or
// clean each guest register after its last use in the block.

#include "mipsrec/optimizer.h"

#include "mipsrec/optimizer_pass.h"

namespace {

// Besides sync points and emulated instructions, BREAK and SYSCALL force every cached register
// out.
bool stops_the_run(uint32_t word) { return is_special(word, SP_BREAK) || is_special(word, SP_SYSCALL); }

// Puts the hint in the flag field of whichever of rd (when written), rs or rt names reg. Register
// 0 and indexes 32 and 33 get no hint.
void mipsrec_add_reg_op(mipsrec_opcode& op, uint32_t reg, uint32_t hint) {
    const uint32_t w = op.word;
    if (reg == 0 || reg >= 32) {
        return;
    }
    if (op_writes_rd(w) && op_rd(w) == reg) {
        op.flags |= hint << OP_FLAG_REG_RD_SHIFT;
    } else if (op_rs(w) == reg) {
        op.flags |= hint << OP_FLAG_REG_RS_SHIFT;
    } else if (op_rt(w) == reg) {
        op.flags |= hint << OP_FLAG_REG_RT_SHIFT;
    }
}

// Per register index: the last instruction that read it and the last that wrote it. dirty means
// written since it was loaded; loaded means read in and not overwritten since. last_sync is the
// index where the current run started.
struct unload_tracker {
    int last_read[34];
    int last_write[34];
    uint64_t dirty;
    uint64_t loaded;
    int last_sync;

    void reset() {
        for (int& r : last_read) {
            r = -1;
        }
        for (int& w : last_write) {
            w = -1;
        }
        dirty = loaded = 0;
    }

    int latest_use(uint32_t reg) const { return last_read[reg] > last_write[reg] ? last_read[reg] : last_write[reg]; }

    // Each register used since the last reset gets UNLOAD on its final use.
    void unload_all(mipsrec_opcode* list) {
        for (uint32_t reg = 1; reg < 32; ++reg) {
            if (latest_use(reg) >= 0) {
                mipsrec_add_reg_op(list[latest_use(reg)], reg, REG_HINT_UNLOAD);
            }
        }
    }
};

}  // namespace

int mipsrec_early_unload(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    unload_tracker t;
    t.reset();
    t.last_sync = 0;
    int pending_load = -1;
    for (uint32_t i = 0; i < count; ++i) {
        mipsrec_opcode& op = list[i];
        // A delayed load writes its target one instruction later, so the write is counted here.
        if (pending_load >= 0) {
            t.last_write[pending_load] = int(i);
            t.dirty |= reg_bit(uint32_t(pending_load));
            pending_load = -1;
        }
        // A stop in the middle of the block (BREAK) hands the registers to
        // the caller: nothing may be left unwritten across it.
        if (op_flag_sync(op.flags) || should_emulate(&op) || stops_the_run(op.word)) {
            // All hints for the finished run are placed before the tracker forgets its history.
            t.unload_all(list);
            t.reset();
            t.last_sync = int(i);
        }
        const uint64_t reads = opcode_read_mask(op.word) & ~reg_bit(0);
        uint64_t writes = opcode_write_mask(op.word) & ~reg_bit(0);
        if (op_flag_load_delay(op.flags) && opcode_has_load_delay(op.word)) {
            writes &= ~reg_bit(op_rt(op.word));
            pending_load = int(op_rt(op.word));
        }
        for (uint32_t reg = 1; reg < 34; ++reg) {
            if (!(reads & reg_bit(reg))) {
                continue;
            }
            // A dirty value written before the last sync point and read after it gets CLEAN at its
            // write: it is stored back but stays cached.
            if ((t.dirty & reg_bit(reg)) && t.last_write[reg] < t.last_sync) {
                mipsrec_add_reg_op(list[t.last_write[reg]], reg, REG_HINT_CLEAN);
                t.dirty &= ~reg_bit(reg);
            }
            t.loaded |= reg_bit(reg);
            t.last_read[reg] = int(i);
        }
        for (uint32_t reg = 1; reg < 34; ++reg) {
            if (!(writes & reg_bit(reg))) {
                continue;
            }
            const bool dirty = t.dirty & reg_bit(reg), loaded = t.loaded & reg_bit(reg);
            const int use = t.latest_use(reg);
            // If the old value spans the sync point, it is unloaded at its last use. If it did
            // not, and this instruction does not read it, it is discarded there, since this write
            // replaces it anyway.
            if ((dirty && t.last_write[reg] < t.last_sync) || (loaded && t.last_read[reg] < t.last_sync)) {
                if (use >= 0) {
                    mipsrec_add_reg_op(list[use], reg, REG_HINT_UNLOAD);
                }
            } else if (!(reads & reg_bit(reg)) && (dirty || loaded) && use >= 0) {
                mipsrec_add_reg_op(list[use], reg, REG_HINT_DISCARD);
            }
            t.loaded &= ~reg_bit(reg);
            t.dirty |= reg_bit(reg);
            t.last_write[reg] = int(i);
        }
        if (has_delay_slot(op.word)) {
            // The next run starts after the delay slot, or right after the branch when it has no
            // delay slot.
            t.last_sync = int(i) + (op_flag_no_ds(op.flags) ? 1 : 2);
        }
    }
    t.unload_all(list);
    return 0;
}
