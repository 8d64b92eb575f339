# Stand-ins of the stock SDK routines the platform serves natively, each at a
# fixed slot (slot n at 0x80010000 + 8n). Run as guest code, each returns its
# own mark in v0, so a test sees at once whether the native service answered.
# The caller routine calls the routine at a0 with a1 and a2 as its arguments
# and returns its v0 plus 0x100, proving that the guest went on after it.
    .set noreorder
    .set noat

    .section .text.start, "ax"
    .globl _start
_start:                         # 0: the return pad the tests put in ra
    j       _start
    nop
vsync:                          # 1: VSync
    jr      $ra
    li      $v0, -1
gpu_first:                      # 2
    jr      $ra
    li      $v0, -2
gpu_second:                     # 3
    jr      $ra
    li      $v0, -3
gpu_third:                      # 4
    jr      $ra
    li      $v0, -4
geom_offset:                    # 5: SetGeomOffset
    jr      $ra
    li      $v0, -5
geom_screen:                    # 6: SetGeomScreen
    jr      $ra
    li      $v0, -6
caller:                         # 7
    j       call_through
    nop

    .text
call_through:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    addu    $t0, $a0, $zero
    addu    $a0, $a1, $zero
    jalr    $t0
    addu    $a1, $a2, $zero
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    addiu   $v0, $v0, 0x100
