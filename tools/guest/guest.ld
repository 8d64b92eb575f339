/* Guest programs load at the start of user RAM, as the console's own do. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0x80010000;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    . = ALIGN(4);
    _gp = . + 0x7FF0;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    _end = .;
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note .note.*) *(.pdr)
        *(.gnu.attributes) *(.mdebug.*) *(.eh_frame*)
    }
}
