# Routines the executor tests call from native code. Each is reached through
# a fixed slot of the table at the start of the image (slot n at
# 0x80010000 + 8n), so the tests need no symbol table.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
_start:
    j       halt            # 0: the return pad the tests put in ra
    nop
    j       leaf_value      # 1: v0 = 0x1234
    nop
    j       sum4            # 2: v0 = a0 + a1 + a2 + a3
    nop
    j       count_down      # 3: loops a0 times, v0 = a0
    nop
    j       call_target     # 4: v0 = (the routine at a0)() + 1
    nop
    j       patched         # 5: v0 = the immediate patch last wrote (0x11 before)
    nop
    j       patch           # 6: rewrites patched to return a0
    nop
    j       patch_own_block # 7: stores over a later instruction of its own block, v0 = 0x55
    nop
    j       do_syscall      # 8: SYSCALL with selector a0
    nop
    j       do_break        # 9: BREAK with code 0x12345
    nop
    j       bios_call       # 10: C0 function 0x7F, which no BIOS serves
    nop
    j       device_store    # 11: a few instructions, then two stores to I_MASK
    nop
    j       gte_move        # 12: v0 = GTE data register 0; data register 2 = a0
    nop
    j       gte_command     # 13: one GTE command (NCLIP)
    nop
    j       place_copies    # 14: SXY2 to a0, copied by LW/SW to a0+4 and by LWR/SW to a0+8
    nop
    j       place_mismatch  # 15: SXY2 = a1, then stored to a0 in the same block
    nop

    .text
halt:
    .word   (0x3FF << 6) | 0xD      # break 0x3FF: nothing should ever run here
    nop

leaf_value:
    jr      $ra
    li      $v0, 0x1234

sum4:
    addu    $v0, $a0, $a1
    addu    $v0, $v0, $a2
    jr      $ra
    addu    $v0, $v0, $a3

count_down:
    move    $v0, $a0
1:  bnez    $a0, 1b
    addiu   $a0, $a0, -1
    jr      $ra
    nop

call_target:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jalr    $a0
    nop
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    addiu   $v0, $v0, 1

patched:
    addiu   $v0, $zero, 0x11
    jr      $ra
    nop

patch:
    lui     $t1, 0x2402             # addiu v0, zero, imm
    andi    $a0, $a0, 0xFFFF
    or      $t1, $t1, $a0
    lui     $t0, %hi(patched)
    addiu   $t0, $t0, %lo(patched)
    jr      $ra
    sw      $t1, 0($t0)

patch_own_block:
    lui     $t0, %hi(2f)
    addiu   $t0, $t0, %lo(2f)
    lui     $t1, 0x2402
    ori     $t1, $t1, 0x0055
    sw      $t1, 0($t0)
    nop
2:  addiu   $v0, $zero, 0x11
    jr      $ra
    nop

do_syscall:
    syscall
    jr      $ra
    nop

do_break:
    .word   (0x12345 << 6) | 0xD
    jr      $ra
    nop

bios_call:
    li      $t2, 0xC0
    jr      $t2
    li      $t1, 0x7F

device_store:
    lui     $t0, 0x1F80
    addiu   $t1, $zero, 1
    addiu   $t1, $t1, 1
    addiu   $t1, $t1, 1
    sw      $zero, 0x1074($t0)
    sw      $zero, 0x1074($t0)
    jr      $ra
    nop

gte_move:
    mfc2    $v0, $0
    mtc2    $a0, $2
    jr      $ra
    nop

gte_command:
    .word   0x4A000006              # cop2 NCLIP
    jr      $ra
    nop

place_copies:
    swc2    $14, 0($a0)
    lw      $t0, 0($a0)
    nop
    sw      $t0, 4($a0)
    lwr     $t0, 0($a0)
    nop
    sw      $t0, 8($a0)
    jr      $ra
    nop

place_mismatch:
    mtc2    $a1, $14
    nop
    swc2    $14, 0($a0)
    jr      $ra
    nop
