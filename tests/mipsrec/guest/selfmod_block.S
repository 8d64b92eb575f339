# Stores over an instruction further down its own block, then runs it.
    .set noreorder
    .text
    .globl smc_same_block
    .ent smc_same_block
smc_same_block:
    lui     $t0, %hi(patch_site)
    addiu   $t0, $t0, %lo(patch_site)
    lui     $t1, 0x2402
    ori     $t1, $t1, 0x0055
    sw      $t1, 0($t0)
    nop
patch_site:
    addiu   $v0, $zero, 0x11
    jr      $ra
    nop
    .end smc_same_block
