/* The memory-card module: the screen's open routine at 0x800D6614 and the
 * screen at 0x800D9704. Run as guest code the screen answers 0xCA4D. */
    .set noreorder
    .text
    .globl module_start
module_start:
    .ascii "MEMORY.BIN"
    .org 0x800D6614 - 0x800D5D20
memory_screen_open:
    jr $ra
    move $v0, $zero
    .org 0x800D9704 - 0x800D5D20
memory_screen:
    jr $ra
    li $v0, 0xCA4D
