# The BIOS calls every test guest program may make (see bios.h).
    .set noreorder
#include "bios_call.inc"

    bios_call bios_printf,  0xA0, 0x3F
    bios_call bios_puts,    0xB0, 0x3F
