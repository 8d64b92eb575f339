# The fixed routine addresses: each holds a jump to its body. The build
# places section .slot_<address> at that address.
    .set noreorder
#define ROUTINE(address, name) \
    .section .slot_##address, "ax"; \
    .globl slot_##name; \
slot_##name: \
    j name; \
    nop
#include "vlm_stub_routines.h"
