/* The executable that the first LoadExec fixture starts. */
#include "bios.h"

static int marker = 0x5EC;

int main(void) {
    bios_printf("second running\n");
    return marker;
}
