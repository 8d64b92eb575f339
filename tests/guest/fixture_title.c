/* The fixture title's boot executable: stands in for the player's disc in
 * the tests of identity, provisioning, sessions and the product host. It
 * greets, turns the display on and draws the same picture every frame: a
 * grey background, a red triangle on the left and a green square on the
 * right, then waits for the next field. */
#include "bios.h"

#define GP0 (*(volatile unsigned*)0x1F801810)
#define GP1 (*(volatile unsigned*)0x1F801814)

void VSync(int mode); /* fixture_crt0.S */

unsigned framesDrawn; /* in .bss, which the native start-up clears */

static unsigned xy(unsigned x, unsigned y) { return (y << 16) | x; }

static void setUpDisplay(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x05000000; /* display starts at VRAM (0, 0) */
    GP1 = 0x06C60260; /* horizontal range */
    GP1 = 0x07040010; /* vertical range: 240 lines */
    GP0 = 0xE1000400; /* may draw to the displayed area */
    GP0 = 0xE3000000; /* drawing area from (0, 0) */
    GP0 = 0xE403BD3F; /* to (319, 239) */
    GP0 = 0xE5000000; /* no drawing offset */
    GP1 = 0x03000000; /* display on */
}

static void drawFrame(void) {
    GP0 = 0x02404040; /* grey background */
    GP0 = xy(0, 0);
    GP0 = xy(320, 240);
    GP0 = 0x200000FF; /* red flat triangle */
    GP0 = xy(40, 60);
    GP0 = xy(40, 180);
    GP0 = xy(140, 120);
    GP0 = 0x2800FF00; /* green flat square */
    GP0 = xy(180, 70);
    GP0 = xy(280, 70);
    GP0 = xy(180, 170);
    GP0 = xy(280, 170);
}

int main(void) {
    bios_puts("fixture title");
    setUpDisplay();
    for (;;) {
        drawFrame();
        ++framesDrawn;
        VSync(0);
    }
    return 0;
}
