/* The GPU's ports for test guest programs, and the display they start from. */
#ifndef ORVANTA_GUEST_DISPLAY_H
#define ORVANTA_GUEST_DISPLAY_H

#define GP0 (*(volatile unsigned*)0x1F801810)
#define GP1 (*(volatile unsigned*)0x1F801814)

/* A vertex or size word: y in the upper halfword, x in the lower. */
static inline unsigned xy(int x, int y) { return (unsigned)(y & 0xFFFF) << 16 | (unsigned)(x & 0xFFFF); }

/* Resets the GPU and shows 320x240 NTSC in 15 bits from VRAM (0, 0), drawn
 * to in that same area with no offset. `textureMode` goes into GP0 E1 beside
 * the bit that allows drawing to the displayed area. */
static inline void setUpDisplay(unsigned textureMode) {
    GP1 = 0x00000000;               /* reset */
    GP1 = 0x08000001;               /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x05000000;               /* display starts at VRAM (0, 0) */
    GP1 = 0x06C60260;               /* horizontal range */
    GP1 = 0x07040010;               /* vertical range: 240 lines */
    GP0 = 0xE1000400 | textureMode; /* may draw to the displayed area */
    GP0 = 0xE3000000;               /* drawing area from (0, 0) */
    GP0 = 0xE403BD3F;               /* to (319, 239) */
    GP0 = 0xE5000000;               /* no drawing offset */
    GP1 = 0x03000000;               /* display on */
}

#endif
