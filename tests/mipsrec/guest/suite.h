/* Shared by the guest programs of the recompiler's suite and by the host
 * test, which runs the same cores natively for the expected results. Each
 * program leaves its result words at SUITE_RESULT and returns the first. */
#ifndef MIPSREC_GUEST_SUITE_H
#define MIPSREC_GUEST_SUITE_H

#define SUITE_RESULT_ADDRESS 0x80000100u
#define SUITE_RESULT_WORDS 8

#ifdef __mips__
#define SUITE_RESULT ((volatile unsigned*)SUITE_RESULT_ADDRESS)
#define SUITE_MAIN(core)                             \
    unsigned main(void) {                            \
        unsigned out[SUITE_RESULT_WORDS] = {0};      \
        core(out);                                   \
        for (int i = 0; i < SUITE_RESULT_WORDS; ++i) \
            SUITE_RESULT[i] = out[i];                \
        return out[0];                               \
    }
#endif

#endif
