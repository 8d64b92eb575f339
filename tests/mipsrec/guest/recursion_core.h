/* Deep and branching recursion: Fibonacci, Ackermann and Hanoi. */
static unsigned rec_fib(unsigned n) { return n < 2 ? n : rec_fib(n - 1) + rec_fib(n - 2); }

/* For m = 2 this equals 2n + 3, so rec_ackermann(2, 5) gives 13. */
static unsigned rec_ackermann(unsigned m, unsigned n) {
    if (m == 0) {
        return n + 1;
    }
    if (n == 0) {
        return rec_ackermann(m - 1, 1);
    }
    return rec_ackermann(m - 1, rec_ackermann(m, n - 1));
}

static unsigned rec_moves;

static void rec_hanoi(int n, int from, int to, int via) {
    if (n == 0) {
        return;
    }
    rec_hanoi(n - 1, from, via, to);
    /* Folds each move's source and target peg into the running value, so the order of all 1023
       moves for ten discs shows in the result. */
    rec_moves = rec_moves * 3 + (unsigned)(from * 4 + to);
    rec_hanoi(n - 1, via, to, from);
}

static void recursion_core(unsigned* out) {
    /* fib(18) is 2584. */
    out[0] = rec_fib(18);
    out[1] = rec_ackermann(2, 5);
    rec_moves = 0;
    rec_hanoi(10, 1, 3, 2);
    out[2] = rec_moves;
}
