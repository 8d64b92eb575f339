# The BIOS calls the card fixture program makes beyond printf.
    .set noreorder
#include "bios_call.inc"

    bios_call open_event,    0xB0, 0x08
    bios_call test_event,    0xB0, 0x0B
    bios_call enable_event,  0xB0, 0x0C
    bios_call card_open,     0xB0, 0x32
    bios_call card_lseek,    0xB0, 0x33
    bios_call card_read,     0xB0, 0x34
    bios_call card_write,    0xB0, 0x35
    bios_call card_close,    0xB0, 0x36
    bios_call card_first,    0xB0, 0x42
    bios_call card_next,     0xB0, 0x43
    bios_call card_erase,    0xB0, 0x45
