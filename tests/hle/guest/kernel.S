# The BIOS calls the fixtures make beyond printf: vector in t2, number in t1.
    .set noreorder
    .macro kernel_call name, table, number
    .section .text.\name, "ax"
    .globl \name
    .ent \name
\name:
    li      $t2, \table
    jr      $t2
    li      $t1, \number
    .end \name
    .endm

    kernel_call load_exec,             0xA0, 0x51
    kernel_call return_from_exception, 0xB0, 0x17
    kernel_call set_custom_exit,       0xB0, 0x19
    kernel_call sys_enq_int_rp,        0xC0, 0x02
    kernel_call deliver_event,         0xB0, 0x07
    kernel_call open_event,            0xB0, 0x08
    kernel_call enable_event,          0xB0, 0x0C
