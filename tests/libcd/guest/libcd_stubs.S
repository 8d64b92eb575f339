# Stand-ins of the console SDK's CD library routines. The tests bind their
# addresses to the native CD library; run as guest code each returns -1, so a
# routine that was not served natively shows at once.
    .set noreorder
    .text

    .macro stub name
    .globl \name
    .ent \name
\name:
    jr      $ra
    li      $v0, -1
    .end \name
    .endm

    stub CdRead
    stub CdReadSync
    stub CdCommand
    stub CdControl
    stub CdControlB
    stub CdControlF
    stub CdSync
    stub CdSearchFile
    stub CdGetSector
