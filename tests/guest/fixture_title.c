/* The fixture title's boot executable: stands in for the player's disc in
 * the tests of identity, provisioning, sessions and the product host. It
 * greets, turns the display on and draws the same picture every frame: a
 * grey background, a red triangle on the left and a green square on the
 * right, then waits for the next field.
 *
 * Built with LOGO_TITLE it is the logo fixture: it uploads a 4-bit 32x16
 * logo with its palette and, for its first 60 frames (its title screen,
 * announced in the word at kTitleScreenUp), draws the logo's left half as a
 * textured sprite and its right half as a textured quad over the picture. */
#include "bios.h"
#include "display.h"

void VSync(int mode); /* tools/guest/crt0_sdk.S */

unsigned framesDrawn; /* in .bss, which the native start-up clears */

#ifdef LOGO_TITLE
/* Read by the logo fixture's runtime (tests/support/logo_fixture.h). */
#define TITLE_SCREEN_UP (*(volatile unsigned*)0x800F0000)
#define TITLE_SCREEN_FRAMES 60
#define LOGO_PAGE_X 640   /* halfwords: texture page 10 */
#define LOGO_CLUT_ROW 480 /* the palette at (0, 480) */
#define LOGO_CLUT_WORD (LOGO_CLUT_ROW << 6)
#define LOGO_PAGE_WORD (LOGO_PAGE_X / 64)

/* A frame of palette entry 1 around a checkerboard of 2 and 3, with a
 * transparent (entry 0) notch in its top row. */
static unsigned logoTexel(unsigned u, unsigned v) {
    if (v == 0 && u >= 12 && u < 20) {
        return 0;
    }
    if (u == 0 || u == 31 || v == 0 || v == 15) {
        return 1;
    }
    return ((u / 4 + v / 4) & 1) ? 2 : 3;
}

static void uploadLogo(void) {
    unsigned v, half;
    GP0 = 0xA0000000; /* the 32x16 texels are 8x16 halfwords */
    GP0 = xy(LOGO_PAGE_X, 0);
    GP0 = xy(8, 16);
    for (v = 0; v < 16; ++v) {
        for (half = 0; half < 8; half += 2) {
            unsigned word = 0, nibble;
            for (nibble = 0; nibble < 8; ++nibble) {
                word |= logoTexel(half * 4 + nibble, v) << (nibble * 4);
            }
            GP0 = word;
        }
    }
    GP0 = 0xA0000000; /* palette: transparent, gold, white, blue */
    GP0 = xy(0, LOGO_CLUT_ROW);
    GP0 = xy(16, 1);
    GP0 = 0x033F0000;
    GP0 = 0x7C007FFF;
    GP0 = 0;
    GP0 = 0;
    GP0 = 0;
    GP0 = 0;
    GP0 = 0;
    GP0 = 0;
}

static void drawLogo(void) {
    GP0 = 0xE1000400 | LOGO_PAGE_WORD; /* 4-bit texels from the logo's page */
    GP0 = 0x65808080;                  /* left half: raw textured sprite */
    GP0 = xy(100, 60);
    GP0 = (LOGO_CLUT_WORD << 16) | xy(0, 0);
    GP0 = xy(16, 16);
    GP0 = 0x2D808080; /* right half: raw textured quad */
    GP0 = xy(116, 60);
    GP0 = (LOGO_CLUT_WORD << 16) | (0 << 8) | 16;
    GP0 = xy(132, 60);
    GP0 = (LOGO_PAGE_WORD << 16) | (0 << 8) | 32;
    GP0 = xy(116, 76);
    GP0 = (16 << 8) | 16;
    GP0 = xy(132, 76);
    GP0 = (16 << 8) | 32;
}
#endif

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
#ifdef LOGO_TITLE
    TITLE_SCREEN_UP = framesDrawn < TITLE_SCREEN_FRAMES;
    if (TITLE_SCREEN_UP) {
        drawLogo();
    }
#endif
}

int main(void) {
    bios_puts("fixture title");
    setUpDisplay(0);
#ifdef LOGO_TITLE
    uploadLogo();
#endif
    for (;;) {
        drawFrame();
        ++framesDrawn;
        VSync(0);
    }
    return 0;
}
