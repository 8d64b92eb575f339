/*
 * Builds the division core for the guest, where DIV_S and DIV_U are plain C division, so the guest
 * CPU's divide instructions produce every result.
 */
#include "suite.h"
#define DIV_S(a, b, q, r)                    \
    do {                                     \
        q = (unsigned)((int)(a) / (int)(b)); \
        r = (unsigned)((int)(a) % (int)(b)); \
    } while (0)
#define DIV_U(a, b, q, r) \
    do {                  \
        q = (a) / (b);    \
        r = (a) % (b);    \
    } while (0)
#include "division_core.h"
SUITE_MAIN(division_core)
