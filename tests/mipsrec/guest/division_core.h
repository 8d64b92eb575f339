/* Signed and unsigned division and remainder over a table of operands that
 * includes division by zero and 0x80000000 / -1. The guest divides with
 * the CPU; the host supplies the same results through DIV_S / DIV_U. */
static const unsigned div_operands[] = {
    0, 1, 2, 3, 7, 10, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 12345678, 0x87654321, 0xFFFF8000, 100, 0x10000,
};

static void division_core(unsigned* out) {
    const int n = sizeof div_operands / sizeof div_operands[0];
    unsigned acc_q = 0, acc_r = 0, acc_uq = 0, acc_ur = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                unsigned a = div_operands[i] + (unsigned)round, b = div_operands[j];
                unsigned q, r, uq, ur;
                DIV_S(a, b, q, r);
                DIV_U(a, b, uq, ur);
                acc_q = acc_q * 31 + q;
                acc_r = acc_r * 37 + r;
                acc_uq = acc_uq * 41 + uq;
                acc_ur = acc_ur * 43 + ur;
            }
        }
    }
    out[0] = acc_q;
    out[1] = acc_r;
    out[2] = acc_uq;
    out[3] = acc_ur;
}
