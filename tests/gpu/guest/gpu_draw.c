/* Draws as a title does: the display set up through GP1, a texture and its
   CLUT uploaded and the scene drawn by block DMA on channel 2 (a fill, a
   Gouraud triangle, a textured quad, a flipped sprite and a poly-line), then
   a rectangle read back through GPUREAD and another by DMA from the GPU.
   Returns a report of what it sent and where it put what it read. */

#define REG(address) (*(volatile unsigned int*)(address))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define GPUREAD REG(0x1F801810)
#define GPUSTAT REG(0x1F801814)
#define DPCR REG(0x1F8010F0)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)

#define READY_FOR_DMA (1u << 28)
#define DMA_BUSY 0x01000000u

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static const unsigned setup[] = {
    0x00000000, /* reset */
    0x06C60260, /* horizontal range */
    0x07040010, /* vertical range */
    0x08000001, /* 320x240 */
    0x05000000, /* display start */
    0x03000000, /* display on */
    0x04000002, /* DMA to the GPU */
};

/* A 4-bit texture of 16x4 texels at (640, 0) and its CLUT at (0, 480),
   uploaded by A0 headers and the pixel words; then the scene. The length is
   a whole number of 8-word blocks. */
/* clang-format off */
static unsigned commands[] __attribute__((aligned(4))) = {
    0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000 | 8 << 11 | 8, 0xE6000000,
    0xA0000000, 0x01E00000, 0x00010010, /* CLUT: 16 entries */
    0x7C00001F, 0x001F03E0, 0x7FFF4210, 0x56781234, 0x11112222, 0x33334444, 0x55556666, 0x77770000,
    0xA0000000, 0x00000280, 0x00040004, /* texture: 4x4 halfwords = 16x4 texels */
    0x32107654, 0xBA98FEDC, 0x01234567, 0x89ABCDEF, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00,
    0x02203040, 0x00000000, 0x00F00140,                                     /* fill */
    0x300000FF, 0x00100010, 0x0000FF00, 0x00100060, 0x00FF0000, 0x00500030, /* Gouraud triangle */
    0x2C808080, 0x00200080, 0x78000000, 0x002000C0, 0x000A000F, 0x00600080, 0x00000300, 0x006000C0,
    0x0000030F,                                                             /* textured quad */
    0xE100100A, 0x7C606060, 0x00700010, 0x78000000,                         /* flipped 16x16 sprite */
    0x4800FFFF, 0x00A00010, 0x00C00040, 0x00A00070, 0x55555555,             /* poly-line */
    0x00000000, 0x00000000, 0x00000000,
};
/* clang-format on */

#define READ_X 0
#define READ_Y 16
#define READ_WIDTH 64
#define READ_HEIGHT 16
#define READ_WORDS (READ_WIDTH * READ_HEIGHT / 2)

static unsigned readByPort[READ_WORDS];
static unsigned readByDma[READ_WORDS];

struct Report {
    const unsigned* setup;
    unsigned setupWords;
    const unsigned* commands;
    unsigned commandWords;
    unsigned* readByPort;
    unsigned* readByDma;
    unsigned readWords;
};

static struct Report report;

static void waitForDma(void) {
    while (D2_CHCR & DMA_BUSY)
        ;
}

static void readCommand(void) {
    while (!(GPUSTAT & READY_FOR_DMA))
        ;
    GP0 = 0xC0000000;
    GP0 = READ_Y << 16 | READ_X;
    GP0 = READ_HEIGHT << 16 | READ_WIDTH;
}

int main(void) {
    for (unsigned i = 0; i < COUNT(setup); ++i) {
        GP1 = setup[i];
    }
    DPCR |= 0x00000B00; /* channel 2 on */
    D2_MADR = (unsigned)commands;
    D2_BCR = (COUNT(commands) / 8) << 16 | 8;
    D2_CHCR = 0x01000201; /* from RAM, sync mode 1 */
    waitForDma();

    readCommand();
    for (unsigned i = 0; i < READ_WORDS; ++i) {
        readByPort[i] = GPUREAD;
    }

    GP1 = 0x04000003; /* DMA from the GPU */
    readCommand();
    D2_MADR = (unsigned)readByDma;
    D2_BCR = (READ_WORDS / 16) << 16 | 16;
    D2_CHCR = 0x01000200; /* to RAM, sync mode 1 */
    waitForDma();

    report.setup = setup;
    report.setupWords = COUNT(setup);
    report.commands = commands;
    report.commandWords = COUNT(commands);
    report.readByPort = readByPort;
    report.readByDma = readByDma;
    report.readWords = READ_WORDS;
    return (int)&report;
}
