/* The stub's drawing: the display set-up, the scene step that moves what the
 * in-betweens blend, and the draw step that links the frame's draw area and
 * one flat sprite for the player and for each actor of the actor list into
 * the chain whose head the game sends. The stub draws into the area it
 * displays. The draw section's steps only follow the script: they print
 * nothing, so that the title can re-run them for its in-betweens (the
 * resident frame logs their calls), and a test scripts one to touch a
 * device when it needs a replay refused. */
#include "script.h"
#include "stub.h"

#define WORD(address) (*(volatile unsigned*)(address))

#define GP1 (*(volatile unsigned*)0x1F801814)
#define GP1_DISPLAY_ON 0x03000000u
#define GP1_DISPLAY_START 0x05000000u
#define GP1_HORIZONTAL_RANGE 0x06C60260u
#define GP1_VERTICAL_RANGE 0x07040010u /* 240 lines */
#define GP1_DISPLAY_MODE 0x08000000u

#define FRAME_BASE 0x800A1468u
#define DISPLAY_AREA_OFFSET 0x270u /* x, y, width, height: halfwords */
#define PACKET_CURSOR 0x800A10BCu
#define CHAIN_HEAD_OFFSET 0x18A0u

#define PLAYER 0x800B2188u
#define ACTOR_LIST 0x800B18A8u
#define ACTOR_LIST_LENGTH 64u
#define CAMERA_ANGLES 0x800A1618u
#define SPRITE_FRAME 0x800A1570u
#define SPRITE_FRAMES 24u

#define PLAYER_STEP 10
#define ANGLE_MASK 0xFFFu
#define ANGLE_STEP_LOW 0x40u
#define ANGLE_STEP_HIGH 0x20u

/* A GPU packet: its tag word (word count, next packet), then a flat 16x16 rectangle. */
#define PACKET_WORDS 4u
#define LIST_END 0x00FFFFFFu
#define ADDRESS_BITS 0x00FFFFFFu
#define FLAT_RECTANGLE 0x60000000u
#define DRAW_AREA_TOP_LEFT 0xE3000000u
#define DRAW_AREA_BOTTOM_RIGHT 0xE4000000u
#define DRAW_OFFSET 0xE5000000u
#define SPRITE_SIZE 16

#define HALF(address) (*(volatile short*)(address))

static unsigned xy(int x, int y) { return (unsigned)(y & 0xFFFF) << 16 | (unsigned)(x & 0xFFFF); }

static unsigned turned(unsigned angles) {
    const unsigned low = (angles + ANGLE_STEP_LOW) & ANGLE_MASK;
    const unsigned high = ((angles >> 16) + ANGLE_STEP_HIGH) & ANGLE_MASK;
    return high << 16 | low;
}

static unsigned horizontalMode(int width) {
    if (width <= 256) {
        return 0;
    }
    if (width <= 320) {
        return 1;
    }
    return width <= 512 ? 2 : 3;
}

/* Fills the display area and shows it at once. */
Answer set_display_area(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x80084E64, a0, a1, a2, a3, sp16);
    HALF(a0) = (short)a1;
    HALF(a0 + 2) = (short)a2;
    HALF(a0 + 4) = (short)a3;
    HALF(a0 + 6) = (short)sp16;
    GP1 = GP1_DISPLAY_MODE | horizontalMode((int)a3);
    GP1 = GP1_DISPLAY_START | (a2 & 0x1FFu) << 10 | (a1 & 0x3FFu);
    GP1 = GP1_HORIZONTAL_RANGE;
    GP1 = GP1_VERTICAL_RANGE;
    GP1 = GP1_DISPLAY_ON;
    return followScript(0x80084E64, a0);
}

/* What a level does each logic frame besides its draw. */
void sceneStep(void) {
    WORD(PLAYER) += PLAYER_STEP;
    WORD(CAMERA_ANGLES) = turned(WORD(CAMERA_ANGLES));
    WORD(SPRITE_FRAME) = (WORD(SPRITE_FRAME) + 1) % SPRITE_FRAMES;
    followScript(VLM_STUB_SCENE_STEP, 0);
}

/* Writes a packet that draws into the frame's display area at `packet`; links it after `tag`. */
static unsigned linkDrawArea(unsigned tag, unsigned packet, unsigned area) {
    const unsigned x = (unsigned)HALF(area), y = (unsigned)HALF(area + 2);
    const unsigned right = x + (unsigned)HALF(area + 4) - 1, bottom = y + (unsigned)HALF(area + 6) - 1;
    WORD(tag) = (WORD(tag) & ~ADDRESS_BITS) | (packet & ADDRESS_BITS);
    WORD(packet) = (PACKET_WORDS - 1) << 24 | LIST_END;
    WORD(packet + 4) = DRAW_AREA_TOP_LEFT | (y & 0x3FFu) << 10 | (x & 0x3FFu);
    WORD(packet + 8) = DRAW_AREA_BOTTOM_RIGHT | (bottom & 0x3FFu) << 10 | (right & 0x3FFu);
    WORD(packet + 12) = DRAW_OFFSET | (y & 0x7FFu) << 11 | (x & 0x7FFu);
    return packet;
}

/* Writes a sprite packet at `packet` for the record's position; links it after `tag`. */
static unsigned linkSprite(unsigned tag, unsigned packet, unsigned record, unsigned colour) {
    WORD(tag) = (WORD(tag) & ~ADDRESS_BITS) | (packet & ADDRESS_BITS);
    WORD(packet) = (PACKET_WORDS - 1) << 24 | LIST_END;
    WORD(packet + 4) = FLAT_RECTANGLE | colour;
    WORD(packet + 8) = xy((int)WORD(record), (int)WORD(record + 4));
    WORD(packet + 12) = xy(SPRITE_SIZE, SPRITE_SIZE);
    return packet;
}

#define DRAW_STEP(address, name)                                                     \
    Answer name(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) { \
        (void)a1;                                                                    \
        (void)a2;                                                                    \
        (void)a3;                                                                    \
        (void)sp16;                                                                  \
        return followScript(address, a0);                                            \
    }
DRAW_STEP(0x80046A88, draw_section)
DRAW_STEP(0x800742C4, draw_alternate)
DRAW_STEP(0x8003DEC4, draw_frame)
DRAW_STEP(0x8003E498, draw_overlay)
DRAW_STEP(0x8003EFD4, draw_fade)
DRAW_STEP(0x8002DC2C, draw_finish)

Answer draw_scene(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    const unsigned base = WORD(FRAME_BASE);
    const unsigned head = base + CHAIN_HEAD_OFFSET;
    unsigned packet = WORD(PACKET_CURSOR);
    unsigned tag = head;
    unsigned i;
    (void)a1;
    (void)a2;
    (void)a3;
    (void)sp16;
    WORD(head) = LIST_END;
    tag = linkDrawArea(tag, packet, base + DISPLAY_AREA_OFFSET);
    packet += 4 * PACKET_WORDS;
    tag = linkSprite(tag, packet, PLAYER, 0xFFFFFF);
    for (i = 0; i < ACTOR_LIST_LENGTH && WORD(ACTOR_LIST + 4 * i) != 0; ++i) {
        packet += 4 * PACKET_WORDS;
        tag = linkSprite(tag, packet, WORD(ACTOR_LIST + 4 * i), 0x4080FF);
    }
    return followScript(0x8002A070, a0);
}
