# Start-up code of the fixture title, in the shape of the console SDK's crt0
# so that the host's native start-up reads it: clear .bss, take the stack top
# and size from words, store the heap words, set gp and call InitHeap. Before
# it lie the two routines the fixture's runtime binds by address: the slot
# through which its frame driver starts main, and the SDK's VSync.
    .set noreorder
    .set noat

    .section .text.start, "ax"
main_slot:                      # 0x80010000
    j       main
    nop

    .globl VSync
VSync:                          # 0x80010008: served natively as the frame boundary
    jr      $ra
    move    $v0, $zero

    .globl _start
    .ent _start
_start:                         # 0x80010010: the executable's entry
    lui     $v0, %hi(__bss_start)
    addiu   $v0, $v0, %lo(__bss_start)
    lui     $v1, %hi(__bss_end)
    addiu   $v1, $v1, %lo(__bss_end)
1:  sw      $zero, 0($v0)
    addiu   $v0, $v0, 4
    sltu    $at, $v0, $v1
    bne     $at, $zero, 1b
    nop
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
    lui     $at, %hi(heap_size)
    sw      $a1, %lo(heap_size)($at)
    lui     $at, %hi(heap_base)
    sw      $a0, %lo(heap_base)($at)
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

    .data
ram_size:       .word 0x00200000
stack_size:     .word 0x00008000
heap_size:      .word 0
heap_base:      .word 0
