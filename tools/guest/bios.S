# A BIOS call jumps to the table's vector (0xA0, 0xB0, 0xC0) with the
# function number in t1; the BIOS returns to ra with its result in v0.
    .set noreorder
    .macro bios_call name, table, number
    .section .text.\name, "ax"
    .globl \name
    .ent \name
\name:
    li      $t2, \table
    jr      $t2
    li      $t1, \number
    .end \name
    .endm

    bios_call bios_printf,  0xA0, 0x3F
    bios_call bios_puts,    0xB0, 0x3F
