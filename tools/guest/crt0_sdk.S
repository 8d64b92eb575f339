# Start-up code in the shape of the console SDK's crt0: clear .bss, take the
# stack top and the stack size from words in the executable, turn the heap
# base into a physical address, store the heap words, set gp and call the
# library's InitHeap with a0 bumped in the delay slot. The native boot reads
# this code instead of running it; the variants below are shapes it refuses
# or accepts differently.
#
#   BSS_END_LOADED   the .bss end comes from a memory word (refused)
#   EARLY_RETURN     a JR RA before the call (refused)
#   NO_HEAP_STORES   the heap words are not stored (accepted)
#   VSYNC_ROUTINE    the SDK's VSync lies before the entry, where a title's
#                    runtime binds it by address (the fixture title)
    .set noreorder
    .set noat

    .section .text.start, "ax"
main_slot:                      # 0x80010000: the title calls main here
    j       main
    nop

#ifdef VSYNC_ROUTINE
    .globl VSync
VSync:                          # 0x80010008: served natively as the frame boundary
    jr      $ra
    move    $v0, $zero
#endif

    .globl _start
    .ent _start
_start:                         # 0x80010008, or 0x80010010 after VSync: the entry
    lui     $v0, %hi(__bss_start)
    addiu   $v0, $v0, %lo(__bss_start)
#ifdef BSS_END_LOADED
    lui     $v1, %hi(bss_end_word)
    lw      $v1, %lo(bss_end_word)($v1)
#else
    lui     $v1, %hi(__bss_end)
    addiu   $v1, $v1, %lo(__bss_end)
#endif
1:  sw      $zero, 0($v0)
    addiu   $v0, $v0, 4
    sltu    $at, $v0, $v1
    bne     $at, $zero, 1b
    nop
#ifdef EARLY_RETURN
    jr      $ra
    nop
#endif
    lui     $v0, %hi(ram_size)
    lw      $v0, %lo(ram_size)($v0)
    nop
    addi    $v0, $v0, -8
    lui     $t0, 0x8000
    or      $sp, $v0, $t0
    lui     $a0, 0x8009             # heap base 0x80090000
    sll     $a0, $a0, 3
    srl     $a0, $a0, 3
    lui     $v1, %hi(stack_size)
    lw      $v1, %lo(stack_size)($v1)
    nop
    subu    $a1, $v0, $v1
    subu    $a1, $a1, $a0
#ifndef NO_HEAP_STORES
    lui     $at, %hi(heap_size)
    sw      $a1, %lo(heap_size)($at)
    lui     $at, %hi(heap_base)
    sw      $a0, %lo(heap_base)($at)
#endif
    lui     $gp, %hi(_gp)
    addiu   $gp, $gp, %lo(_gp)
    jal     InitHeap
    addiu   $a0, $a0, 4
    jal     main
    nop
    break   0
    .end _start

    .text
InitHeap:                       # the library's thunk of BIOS A0 0x39
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x39

malloc:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x33
    .globl malloc

    .data
ram_size:       .word 0x00200000
stack_size:     .word 0x00008000
bss_end_word:   .word __bss_end
    .globl heap_size
heap_size:      .word 0
    .globl heap_base
heap_base:      .word 0
