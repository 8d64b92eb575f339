/* The default body of every routine of the tables: a body of the same name
 * elsewhere replaces it. */
#include "stub.h"

#define ROUTINE(address, name)                                                                             \
    __attribute__((weak)) Answer name(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) { \
        return defaultBody(address, a0, a1, a2, a3, sp16);                                                 \
    }
#include "vlm_stub_routines.h"
