/* The stub title's script: what its routines do when the title port calls
 * them. It lies in guest RAM at a fixed address, so that tests rewrite it
 * through the machine's stores; the stub's own data holds the default, which
 * plays the front end into resident play. Shared by the guest program (C)
 * and the host tests (C++). */
#ifndef VLM_STUB_SCRIPT_H
#define VLM_STUB_SCRIPT_H

/* The control words, then the steps. */
#define VLM_STUB_SCRIPT 0x8009C000u
#define VLM_STUB_STEPS (VLM_STUB_SCRIPT + 16u)
#define VLM_STUB_STEP_CAPACITY 96u

/* Bits of a step's `flags`. */
#define VLM_STUB_ANSWERS_V0 1u
#define VLM_STUB_ANSWERS_V1 2u
#define VLM_STUB_MATCHES_A0 4u
#define VLM_STUB_STORES 2u

/* The routine at which scripted waits are made: the game's field barrier. */
#define VLM_STUB_FIELD_BARRIER 0x8003FA68u

/* The key of the resident scene step's own steps: it is no routine of the
 * game, so that a test can schedule work on the scene's nth logic frame. */
#define VLM_STUB_SCENE_STEP 1u

/* The level-id table: level index i has id i + 1. */
#define VLM_STUB_LEVEL_IDS 0x8009DEF8u
#define VLM_STUB_LEVELS 24u

/* Every step of the script whose routine, call and a0 match the call in
 * progress applies, in table order: its stores, then its call of a fixed
 * address, then its busy loop, then its wait at the field barrier, then its
 * results. A routine of 0 ends the script. 64 bytes. */
struct VlmStubStore {
    unsigned address;
    unsigned value;
    unsigned size; /* 1, 2 or 4; 0: none */
};

struct VlmStubStep {
    unsigned routine;
    unsigned call; /* the routine's nth call, from 1; 0: every call */
    unsigned a0;   /* the argument it answers, with VLM_STUB_MATCHES_A0 */
    unsigned flags;
    unsigned v0;
    unsigned v1;
    unsigned calls; /* a fixed address called with a0 = callArgument; 0: none */
    unsigned callArgument;
    unsigned spin;   /* iterations of a busy loop, three instructions each */
    unsigned fields; /* display fields waited at the field barrier; 0: none */
    struct VlmStubStore stores[VLM_STUB_STORES];
};

struct VlmStubScript {
    unsigned trace; /* nonzero: every routine logs its call on the guest channel */
    unsigned reserved[3];
    struct VlmStubStep steps[VLM_STUB_STEP_CAPACITY];
};

#endif
