/* A title that draws its text from a bitmap font: the fixture title's
 * start-up, a four-bit font of five 12 x 16 cells ('I', '+', '^', a blank
 * and a button) uploaded to VRAM at (512, 0) with its palette at (0, 480),
 * and every frame a row of one sprite per cell, each a node of a packet
 * chain sent by linked-list DMA. The chain lies at a fixed address, so that
 * the title's runtime can name its packets. */

#include "display.h"

#define DPCR (*(volatile unsigned*)0x1F8010F0)
#define GPU_MADR (*(volatile unsigned*)0x1F8010A0)
#define GPU_BCR (*(volatile unsigned*)0x1F8010A4)
#define GPU_CHCR (*(volatile unsigned*)0x1F8010A8)

#define NODES ((unsigned*)0x80100000u)
#define NODE_WORDS 5
#define LIST_END 0x00FFFFFFu

#define CELLS 5
#define CELL_WIDTH 12
#define CELL_HEIGHT 16
#define FONT_X 512
#define CLUT_Y 480
#define FILL 0x03FFu /* yellow, palette entry 1 */

void VSync(int mode); /* tools/guest/crt0_sdk.S */

unsigned framesDrawn; /* in .bss, which the native start-up clears */

static const char* const font[CELL_HEIGHT] = {
    /* I            +             ^             blank         button */
    "............"
    "............"
    "............"
    "............"
    "............",
    "............"
    "............"
    "............"
    "............"
    "............",
    ".....11....."
    ".....11....."
    "............"
    "............"
    "............",
    ".....11....."
    ".....11....."
    "............"
    "............"
    "..11111111..",
    ".....11....."
    ".....11....."
    "............"
    "............"
    "..1......1..",
    ".....11....."
    ".....11....."
    "............"
    "............"
    "..1......1..",
    ".....11....."
    ".....11....."
    ".....11....."
    "............"
    "..1..11..1..",
    ".....11....."
    ".1111111111."
    "....1111...."
    "............"
    "..1.1111.1..",
    ".....11....."
    ".1111111111."
    "...111111..."
    "............"
    "..1.1111.1..",
    ".....11....."
    ".....11....."
    "...111111..."
    "............"
    "..1..11..1..",
    ".....11....."
    ".....11....."
    "..11111111.."
    "............"
    "..1......1..",
    ".....11....."
    ".....11....."
    "..11111111.."
    "............"
    "..1......1..",
    ".....11....."
    ".....11....."
    ".1111111111."
    "............"
    "..11111111..",
    ".....11....."
    ".....11....."
    ".1111111111."
    "............"
    "............",
    "............"
    "............"
    "............"
    "............"
    "............",
    "............"
    "............"
    "............"
    "............"
    "............",
};

static unsigned texel(int x, int y) { return font[y][x] == '1' ? 1u : 0u; }

static void uploadFont(void) {
    GP0 = 0xA0000000;
    GP0 = xy(FONT_X, 0);
    GP0 = xy(CELLS * CELL_WIDTH / 4, CELL_HEIGHT);
    /* Halfwords row by row, two to a word. */
    unsigned word = 0;
    int high = 0;
    for (int y = 0; y < CELL_HEIGHT; ++y) {
        for (int x = 0; x < CELLS * CELL_WIDTH; x += 4) {
            const unsigned halfword = texel(x, y) | texel(x + 1, y) << 4 | texel(x + 2, y) << 8 | texel(x + 3, y) << 12;
            if (high) {
                GP0 = word | halfword << 16;
            } else {
                word = halfword;
            }
            high = !high;
        }
    }
    GP0 = 0xA0000000; /* the palette: 0 transparent, 1 the fill */
    GP0 = xy(0, CLUT_Y);
    GP0 = xy(16, 1);
    GP0 = FILL << 16;
    for (int i = 1; i < 8; ++i) {
        GP0 = 0;
    }
}

/* One raw-textured sprite per cell along a row; returns the chain's head. */
static unsigned buildRow(void) {
    for (int i = 0; i < CELLS; ++i) {
        unsigned* node = &NODES[i * NODE_WORDS];
        const unsigned next = i + 1 < CELLS ? (unsigned)&NODES[(i + 1) * NODE_WORDS] & 0x00FFFFFFu : LIST_END;
        node[0] = 4u << 24 | next;
        node[1] = 0x65808080;
        node[2] = xy(40 + 24 * i, 100);
        node[3] = (CLUT_Y << 6) << 16 | (unsigned)(CELL_WIDTH * i);
        node[4] = xy(CELL_WIDTH, CELL_HEIGHT);
    }
    return (unsigned)NODES;
}

static void clearScreen(void) {
    GP0 = 0x02602010;
    GP0 = xy(0, 0);
    GP0 = xy(320, 240);
}

static void submit(unsigned head) {
    GPU_MADR = head;
    GPU_BCR = 0;
    GPU_CHCR = 0x01000401; /* from RAM, linked list, start */
}

int main(void) {
    setUpDisplay(8);   /* four-bit texture page at x 512 */
    DPCR = 0x00000800; /* GPU DMA on */
    uploadFont();
    const unsigned head = buildRow();
    for (;;) {
        clearScreen();
        submit(head);
        ++framesDrawn;
        VSync(0);
    }
    return 0;
}
