/* main of the crt0 fixture: shows what the native start-up left behind. */
#include "bios.h"

extern unsigned heap_size;
extern unsigned heap_base;
void* malloc(unsigned size);

unsigned cleared[4]; /* in .bss: the start-up zeroes it */

int main(void) {
    bios_printf("heap 0x%x bytes at 0x%x, malloc 0x%x, bss %u\n", heap_size, heap_base, (unsigned)malloc(16),
                cleared[0] | cleared[3]);
    return 0;
}
