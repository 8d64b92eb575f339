// The block optimizer's pass list; each family of passes has its own file.

#include "mipsrec/optimizer.h"

int mipsrec_optimize(mipsrec_state* state, mipsrec_block* block) {
    using pass = int (*)(mipsrec_state*, mipsrec_block*);
    static constexpr pass kPasses[] = {
        mipsrec_remove_div_by_zero_check_sequence,  // drop the compiler's divide-by-zero and overflow traps
        mipsrec_replace_memset,                     // serve the word-clearing routine natively (ends with 1)
        mipsrec_detect_impossible_branches,         // emulate a branch in another branch's delay slot
        mipsrec_handle_load_delays,                 // hold back a delay-slot load its jump target must not see
        mipsrec_swap_load_delays,                   // run a load's reader first, as the load delay makes it
        mipsrec_transform_branches,                 // turn near jumps into branches the block can keep local
        mipsrec_local_branches,                     // branch inside the block without leaving it
        mipsrec_transform_ops,                      // rewrite operations into cheaper forms from known values
        mipsrec_switch_delay_slots,                 // emit a delay slot before its branch where that is the same
        mipsrec_flag_io,                            // tell each access which memory it reaches
        mipsrec_flag_mults_divs,                    // skip the LO or HI result nothing reads
        mipsrec_early_unload,                       // write back or drop registers after their last use
        mipsrec_test_preload_pc,                    // load the pc up front where the block needs it
    };
    for (pass p : kPasses) {
        const int result = p(state, block);
        if (result) {
            return result;
        }
    }
    return 0;
}
