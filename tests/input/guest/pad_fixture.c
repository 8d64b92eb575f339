/* The pad fixture: a guest that plays from controller 1 alone. Each field
 * it reads the pad record its runtime delivered (fixed buffers, as a title's
 * pad library keeps them), moves a square with the D-pad and toggles its
 * mode word on each press of Start; the runtime answers the mode word as the
 * title's input phase. It draws the square over a background whose colour
 * shows the mode, then waits for the next field. */

#include "display.h"

/* Shared with the runtime (tests/input/pad_fixture.h). */
#define PAD_PORT1 ((volatile unsigned char*)0x80100000)
#define MODE_WORD (*(volatile unsigned*)0x80100200)

#define BUTTON_START 0x0008
#define BUTTON_UP 0x0010
#define BUTTON_RIGHT 0x0020
#define BUTTON_DOWN 0x0040
#define BUTTON_LEFT 0x0080
#define SQUARE 16

void VSync(int mode); /* tools/guest/crt0_sdk.S */

unsigned framesPlayed; /* in .bss, which the native start-up clears */

/* Pressed buttons, active high; none when the record says no pad. */
static unsigned pressedButtons(void) {
    if (PAD_PORT1[0] != 0x00) {
        return 0;
    }
    return ~(PAD_PORT1[2] | (PAD_PORT1[3] << 8)) & 0xFFFF;
}

static int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

int main(void) {
    int x = 152;
    int y = 112;
    unsigned held = 0;
    MODE_WORD = 0;
    setUpDisplay(0);
    for (;;) {
        const unsigned pressed = pressedButtons();
        if ((pressed & BUTTON_START) && !(held & BUTTON_START)) {
            MODE_WORD ^= 1;
        }
        held = pressed;
        x = clamp(x + ((pressed & BUTTON_RIGHT) ? 2 : 0) - ((pressed & BUTTON_LEFT) ? 2 : 0), 0, 320 - SQUARE);
        y = clamp(y + ((pressed & BUTTON_DOWN) ? 2 : 0) - ((pressed & BUTTON_UP) ? 2 : 0), 0, 240 - SQUARE);

        GP0 = MODE_WORD ? 0x02402010 : 0x02102040; /* background by mode */
        GP0 = xy(0, 0);
        GP0 = xy(320, 240);
        GP0 = 0x6000FFFF; /* yellow square */
        GP0 = xy(x, y);
        GP0 = xy(SQUARE, SQUARE);
        ++framesPlayed;
        VSync(0);
    }
    return 0;
}
