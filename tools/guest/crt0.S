# Start-up code of the test guest programs: clear .bss, call main, and stop
# with BREAK so that the host sees main's result in v0.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    la      $gp, _gp
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
    break   0
    .end _start
