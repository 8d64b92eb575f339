/* A state machine driven through dense switches (jump tables). */
static unsigned sw_step(unsigned state, unsigned input) {
    /* The modulus keeps the value in 0 to 12; cases 0 to 11 are dense and 12 falls to default, so
       the compiler can dispatch through a jump table. */
    switch ((state + input) % 13) {
        case 0:
            return state * 3 + 1;
        case 1:
            return state ^ 0x5A5A;
        case 2:
            return state + input * 7;
        case 3:
            return state >> 1;
        case 4:
            return state << 2;
        case 5:
            return ~state;
        case 6:
            return state - input;
        case 7:
            /* An unsigned multiply, so it wraps modulo 2^32. */
            return state * state;
        case 8:
            return state | 0x100;
        case 9:
            return state & 0xFFFF;
        case 10:
            return state + 0x1234567;
        case 11:
            /* Rotates left by 7. */
            return (state << 7) | (state >> 25);
        default:
            return state ^ input;
    }
}

/* Groups the letters a to s in runs of five; t to z and any other value fall to default and give
   5. */
static unsigned sw_kind(int c) {
    switch (c) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u':
            return 1;
        case 'b':
        case 'c':
        case 'd':
        case 'f':
        case 'g':
            return 2;
        case 'h':
        case 'j':
        case 'k':
        case 'l':
        case 'm':
            return 3;
        case 'n':
        case 'p':
        case 'q':
        case 'r':
        case 's':
            return 4;
        default:
            return 5;
    }
}

static void switch_core(unsigned* out) {
    unsigned state = 1, kinds = 0;
    for (unsigned i = 0; i < 3000; ++i) {
        state = sw_step(state, i);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        /* A base-7 fold of the 26 kinds; 7^26 exceeds 2^32, so only the low 32 bits remain. */
        kinds = kinds * 7 + sw_kind(c);
    }
    out[0] = state;
    out[1] = kinds;
}
