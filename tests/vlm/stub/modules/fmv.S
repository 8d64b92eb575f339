/* The movie module: the game's movie player at 0x800D7088. Run as guest
 * code (its override retired) it answers 0xF00D. */
    .set noreorder
    .text
    .globl module_start
module_start:
    .ascii "FMV.BIN"
    .org 0x800D7088 - 0x800D5D20
movie_player:
    jr $ra
    li $v0, 0xF00D
