/* Self-modifying code: a routine in RAM rewritten between calls, and a
 * routine that patches an instruction later in its own block. */
#include "suite.h"

typedef unsigned (*routine)(void);
unsigned smc_same_block(void);

static unsigned patched_code[2];

static void selfmod_core(unsigned* out) {
    unsigned total = 0;
    for (unsigned k = 0; k < 5; ++k) {
        patched_code[0] = 0x03E00008;               /* jr ra */
        patched_code[1] = 0x24020000 | (k * 7 + 1); /* addiu v0, zero, k * 7 + 1 */
        total = total * 31 + ((routine)patched_code)();
    }
    out[0] = total;
    out[1] = smc_same_block();
    out[2] = smc_same_block();
}

SUITE_MAIN(selfmod_core)
