/* The fixture title's boot executable: stands in for the player's disc in
 * the tests of identity, provisioning and sessions. It greets and returns. */
#include "bios.h"

int main(void) {
    bios_puts("fixture title");
    return 0;
}
