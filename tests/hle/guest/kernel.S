# The BIOS calls the HLE fixtures make beyond printf.
    .set noreorder
#include "bios_call.inc"

    bios_call load_exec,             0xA0, 0x51
    bios_call return_from_exception, 0xB0, 0x17
    bios_call set_custom_exit,       0xB0, 0x19
    bios_call sys_enq_int_rp,        0xC0, 0x02
    bios_call deliver_event,         0xB0, 0x07
    bios_call open_event,            0xB0, 0x08
    bios_call enable_event,          0xB0, 0x0C
