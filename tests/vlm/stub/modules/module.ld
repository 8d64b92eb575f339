/* A code module laid at its window's base (MODULE_BASE, given at link time),
 * its routines at their offsets within it. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
    .text MODULE_BASE : { KEEP(*(.text .text.*)) }
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note .note.*) *(.pdr)
        *(.gnu.attributes) *(.mdebug.*) *(.eh_frame*) *(.data .bss)
    }
}
