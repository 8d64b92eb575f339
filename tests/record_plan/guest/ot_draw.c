/* Draws as a title does: an ordering table of 8 buckets linked from the
   last to the first, packets inserted into it, and the table sent to the
   GPU by DMA channel 2 in linked-list mode. The scene: a fill, Gouraud
   triangles, a semi-transparent quad over them, a sprite and a line. */

#define REG(address) (*(volatile unsigned int*)(address))
#define GP1 REG(0x1F801814)
#define DPCR REG(0x1F8010F0)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)

#define DMA_BUSY 0x01000000u
#define END_OF_LIST 0x00FFFFFFu
#define BUCKETS 8

static unsigned table[BUCKETS];

/* clang-format off */
static unsigned setupPacket[] = {0, 0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000, 0xE6000000, 0xE1000200};
static unsigned fill[] = {0, 0x02102030, 0x00000000, 0x00F00140};
static unsigned triangleA[] = {0, 0x300000FF, 0x00100010, 0x0000FF00, 0x00100090, 0x00FF0000, 0x00A00030};
static unsigned triangleB[] = {0, 0x3000FFFF, 0x00200050, 0x00FF00FF, 0x002000D0, 0x00FFFF00, 0x00B000A0};
static unsigned blendQuad[] = {0, 0x2A4080C0, 0x00300020, 0x00300100, 0x00900020, 0x00900100};
static unsigned sprite[] = {0, 0x6000C0FF, 0x00A000F0, 0x00200030};
static unsigned line[] = {0, 0x50FFFFFF, 0x00C00010, 0x000000FF, 0x00E00120};
/* clang-format on */

static void insert(unsigned bucket, unsigned* packet, unsigned words) {
    packet[0] = (words - 1) << 24 | (table[bucket] & END_OF_LIST);
    table[bucket] = (table[bucket] & 0xFF000000u) | ((unsigned)packet & END_OF_LIST);
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x04000002; /* DMA to the GPU */
    table[0] = END_OF_LIST;
    for (unsigned i = 1; i < BUCKETS; ++i) {
        table[i] = (unsigned)&table[i - 1] & END_OF_LIST;
    }
    /* Higher buckets are drawn first. */
    insert(7, setupPacket, sizeof(setupPacket) / 4);
    insert(6, fill, sizeof(fill) / 4);
    insert(4, triangleA, sizeof(triangleA) / 4);
    insert(4, triangleB, sizeof(triangleB) / 4);
    insert(2, blendQuad, sizeof(blendQuad) / 4);
    insert(1, sprite, sizeof(sprite) / 4);
    insert(0, line, sizeof(line) / 4);
    DPCR |= 0x00000B00; /* channel 2 on */
    D2_MADR = (unsigned)&table[BUCKETS - 1];
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* from RAM, linked list */
    while (D2_CHCR & DMA_BUSY)
        ;
    return BUCKETS;
}
