/* The fixture title's 30 fps variant: it draws every second field, and its
 * draw section builds a packet chain of one sprite from an actor record in
 * RAM (a position that moves in a line and a 12-bit angle that turns past a
 * full turn), which main sends to the GPU by linked-list DMA. Its work areas
 * lie at fixed addresses, as a title's do, so that its runtime can name them;
 * main stores the draw section's address in the first word of them. */

#include "display.h"

#define DPCR (*(volatile unsigned*)0x1F8010F0)
#define GPU_MADR (*(volatile unsigned*)0x1F8010A0)
#define GPU_BCR (*(volatile unsigned*)0x1F8010A4)
#define GPU_CHCR (*(volatile unsigned*)0x1F8010A8)

#define WORK 0x80100000u
#define DRAW_ENTRY (*(volatile unsigned*)WORK)

struct Actor {
    int x;
    int y;
};

#define ACTOR ((struct Actor*)(WORK + 0x100))
#define ANGLE ((unsigned*)(WORK + 0x200))
#define NODE ((unsigned*)(WORK + 0x300))

#define LIST_END 0x00FFFFFFu

void VSync(int mode); /* tools/guest/crt0_sdk.S */

unsigned framesDrawn; /* in .bss, which the native start-up clears */

/* The draw section: one flat 16x16 sprite, whose height on the screen follows
 * the angle (a 32nd of a turn a line). Returns the chain's head. */
unsigned drawSection(void) {
    const unsigned angle = *ANGLE & 0xFFF;
    NODE[0] = 3u << 24 | LIST_END;
    NODE[1] = 0x60FFFFFF; /* white flat sprite */
    NODE[2] = xy(ACTOR->x, ACTOR->y + (int)(angle >> 5));
    NODE[3] = xy(16, 16);
    return (unsigned)NODE;
}

static void clearScreen(void) {
    GP0 = 0x02202020;
    GP0 = xy(0, 0);
    GP0 = xy(320, 240);
}

static void submit(unsigned head) {
    GPU_MADR = head;
    GPU_BCR = 0;
    GPU_CHCR = 0x01000401; /* from RAM, linked list, start */
}

int main(void) {
    DRAW_ENTRY = (unsigned)drawSection;
    ACTOR->x = 20;
    ACTOR->y = 40;
    *ANGLE = 0xF00;
    setUpDisplay(0);
    DPCR = 0x00000800; /* GPU DMA on */
    for (;;) {
        clearScreen();
        submit(drawSection());
        ACTOR->x += 10;
        *ANGLE = (*ANGLE + 0x40) & 0xFFF;
        ++framesDrawn;
        VSync(2);
    }
    return 0;
}
