/* The stub title's image, laid out as the game's: text from 0x80010000 over
 * 0x91800 bytes, the entry at 0x80082D60 behind the start-up's main slot. The
 * build places each routine slot (section .slot_<address>) at its address;
 * the bodies, their data and the script lie between 0x80094000 and the
 * level-id table at 0x8009DEF8, clear of every address the title port binds;
 * the stub's zeroed state follows the text. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

/* The game has no small-data area: its header's gp is 0. */
_gp = 0;

SECTIONS
{
    .start 0x80082D58 : { KEEP(*(.text.start)) }
    .text 0x80094000 : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    ASSERT(. <= 0x8009C000, "the stub's bodies run into its script")
    .script 0x8009C000 : { KEEP(*(.script)) }
    ASSERT(. <= 0x8009DEF8, "the stub's script runs into the level-id table")
    .levels 0x8009DEF8 : { KEEP(*(.levels)) }
    /* The last word of the text, so that the image ends at 0x800A1800. */
    .end 0x800A17FC : { LONG(0) }
    /* The stub's own zeroed state, which the start-up clears. */
    .bss 0x800A1800 (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    ASSERT(__bss_end <= 0x800A1E64, "the stub's state runs into the game's words")
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note .note.*) *(.pdr)
        *(.gnu.attributes) *(.mdebug.*) *(.eh_frame*)
    }
}
