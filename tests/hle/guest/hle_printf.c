/* printf through the BIOS with width, precision, "%%", "%c" and a fifth
   argument that the calling convention puts on the stack. */
#include "bios.h"

int main(void) {
    bios_printf("w=[%5d] p=[%.3d] %% c=%c s=%s fifth=%d\n", 42, 7, 'Q', "str", 5);
    bios_printf("%n|%*d|%lld\n", 3);
    return 0;
}
