/* The stub's drawing: the scene step that moves what the in-betweens blend,
 * and the draw step that links one flat sprite for the player and for each
 * actor of the actor list into the chain whose head the game sends. The
 * other draw steps keep their default bodies: they log, and a test scripts
 * one to touch a device when it needs a replay refused. */
#include "script.h"
#include "stub.h"

#define WORD(address) (*(volatile unsigned*)(address))

#define FRAME_BASE 0x800A1468u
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
#define SPRITE_SIZE 16

static unsigned xy(int x, int y) { return (unsigned)(y & 0xFFFF) << 16 | (unsigned)(x & 0xFFFF); }

static unsigned turned(unsigned angles) {
    const unsigned low = (angles + ANGLE_STEP_LOW) & ANGLE_MASK;
    const unsigned high = ((angles >> 16) + ANGLE_STEP_HIGH) & ANGLE_MASK;
    return high << 16 | low;
}

/* What a level does each logic frame besides its draw. */
void sceneStep(void) {
    WORD(PLAYER) += PLAYER_STEP;
    WORD(CAMERA_ANGLES) = turned(WORD(CAMERA_ANGLES));
    WORD(SPRITE_FRAME) = (WORD(SPRITE_FRAME) + 1) % SPRITE_FRAMES;
    followScript(VLM_STUB_SCENE_STEP, 0);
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

Answer draw_scene(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    const unsigned head = WORD(FRAME_BASE) + CHAIN_HEAD_OFFSET;
    unsigned packet = WORD(PACKET_CURSOR);
    unsigned tag = head;
    unsigned i;
    traceCall(0x8002A070, a0, a1, a2, a3, sp16);
    WORD(head) = LIST_END;
    tag = linkSprite(tag, packet, PLAYER, 0xFFFFFF);
    for (i = 0; i < ACTOR_LIST_LENGTH && WORD(ACTOR_LIST + 4 * i) != 0; ++i) {
        packet += 4 * PACKET_WORDS;
        tag = linkSprite(tag, packet, WORD(ACTOR_LIST + 4 * i), 0x4080FF);
    }
    return followScript(0x8002A070, a0);
}
