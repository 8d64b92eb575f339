/* Starts the second fixture in its place through LoadExec. */
#include "bios.h"
#include "kernel.h"

int main(void) {
    bios_printf("first running\n");
    int result = load_exec("cdrom:\\SECOND.EXE;1", 0, 0);
    bios_printf("LoadExec returned %d\n", result);
    return result;
}
