/* The disc routines whose bodies do more than follow the script. */
#include "stub.h"

/* More than three display fields of guest cycles, three per iteration. */
#define THREE_FIELDS_OF_SPIN 600000u

/* The game's module loader hands its name and destination to the file loader. */
Answer file_loader(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    Answer loaded;
    traceCall(0x80082508, a0, a1, a2, a3, sp16);
    loaded = callRoutine(0x80082728, a0, a1, 0, 0);
    followScript(0x80082508, a0);
    return loaded;
}

/* Keeps the guest call busy across host turns, then answers as scripted. */
Answer sound_bank_processor(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    unsigned iterations = THREE_FIELDS_OF_SPIN;
    traceCall(0x8007F108, a0, a1, a2, a3, sp16);
    while (iterations-- != 0) {
        __asm__ volatile("");
    }
    return followScript(0x8007F108, a0);
}
