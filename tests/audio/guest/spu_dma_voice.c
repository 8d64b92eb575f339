/* Plays a looped ADPCM sample the way a title does: DMA channel 4 moves it
   from RAM into sound RAM, voice 0 is set up at pitch 0x1000 and keyed on,
   and the SPU interrupt is armed at a block inside the loop. Returns the
   sample's address in RAM so that the host can decode what it sent. */

#define SPU_REG(offset) (*(volatile unsigned short*)(0x1F801C00 + (offset)))
#define VOICE_REG(voice, offset) SPU_REG(0x10 * (voice) + (offset))
#define DMA_REG(address) (*(volatile unsigned int*)(address))

#define SPU_MAIN_VOLUME_LEFT SPU_REG(0x180)
#define SPU_MAIN_VOLUME_RIGHT SPU_REG(0x182)
#define SPU_KEY_ON_LOW SPU_REG(0x188)
#define SPU_IRQ_ADDRESS SPU_REG(0x1A4)
#define SPU_TRANSFER_ADDRESS SPU_REG(0x1A6)
#define SPU_CONTROL SPU_REG(0x1AA)

#define DPCR DMA_REG(0x1F8010F0)
#define D4_MADR DMA_REG(0x1F8010C0)
#define D4_BCR DMA_REG(0x1F8010C4)
#define D4_CHCR DMA_REG(0x1F8010C8)

/* SPUCNT: enabled and unmuted; transfer mode DMA write; IRQ enable. */
#define SPU_RUNNING 0xC000
#define SPU_DMA_WRITE 0x0020
#define SPU_IRQ_ENABLE 0x0040

#define SAMPLE_SOUND_ADDRESS 0x2000
#define BLOCK_BYTES 16

/* Six blocks: block 0 plays once, blocks 1-5 loop (start flag on block 1,
   end and repeat on block 5). Each block is filter << 4 | shift, the flags,
   then 28 four-bit samples, low nibble first. */
static const unsigned char sample[6 * BLOCK_BYTES] __attribute__((aligned(4))) = {
    0x04, 0x00, 0x77, 0x29, 0xD6, 0x49, 0x68, 0xAA, 0xCB, 0x14, 0xA0, 0xD5, 0x6A, 0x6A, 0x8E, 0xEA,
    0x16, 0x04, 0x5B, 0xC2, 0x4B, 0x8C, 0xC8, 0x23, 0x45, 0x02, 0xE6, 0x8A, 0x57, 0xE8, 0xA8, 0x92,
    0x28, 0x00, 0xEB, 0x73, 0x87, 0xAF, 0x2C, 0x8A, 0x5C, 0x87, 0x71, 0x37, 0xCA, 0xF0, 0x0D, 0xB1,
    0x35, 0x00, 0x95, 0x0E, 0x96, 0xBB, 0xD1, 0xE1, 0x4E, 0x3E, 0xD2, 0x46, 0xB6, 0xCB, 0x2B, 0xA4,
    0x47, 0x00, 0xB7, 0xE7, 0xEE, 0x64, 0xF8, 0x09, 0x02, 0xC1, 0x25, 0x66, 0x68, 0xA0, 0xE2, 0x33,
    0x13, 0x03, 0x90, 0xB3, 0x76, 0x27, 0xD2, 0x69, 0x09, 0x21, 0xE1, 0x26, 0xF2, 0xB3, 0xE7, 0xD2,
};

/* Sync mode 1: three blocks of eight words, from RAM. The machine reads
   SPUSTAT as 0, so the program does not wait there for a mode to take. */
static void dma_to_sound_ram(const void* source, unsigned sound_address) {
    SPU_CONTROL = SPU_RUNNING;
    SPU_TRANSFER_ADDRESS = (unsigned short)(sound_address / 8);
    SPU_CONTROL = SPU_RUNNING | SPU_DMA_WRITE;
    DPCR |= 0x000B0000; /* channel 4 on, priority 3 */
    D4_MADR = (unsigned)source;
    D4_BCR = 3u << 16 | 8;
    D4_CHCR = 0x01000201;
    while (D4_CHCR & 0x01000000)
        ;
    SPU_CONTROL = SPU_RUNNING;
}

/* Volumes 0x3FFF; an envelope that attacks by 0x3800 per frame and holds at
   full level. */
static void set_up_voice(unsigned voice, unsigned sound_address, unsigned short pitch) {
    VOICE_REG(voice, 0x0) = 0x3FFF;
    VOICE_REG(voice, 0x2) = 0x3FFF;
    VOICE_REG(voice, 0x4) = pitch;
    VOICE_REG(voice, 0x6) = (unsigned short)(sound_address / 8);
    VOICE_REG(voice, 0x8) = 0x000F;
    VOICE_REG(voice, 0xA) = 0x0000;
}

int main(void) {
    dma_to_sound_ram(sample, SAMPLE_SOUND_ADDRESS);
    SPU_MAIN_VOLUME_LEFT = 0x3FFF;
    SPU_MAIN_VOLUME_RIGHT = 0x3FFF;
    set_up_voice(0, SAMPLE_SOUND_ADDRESS, 0x1000);
    /* Block 3 lies inside the loop: the voice reaches it on every pass. */
    SPU_IRQ_ADDRESS = (SAMPLE_SOUND_ADDRESS + 3 * BLOCK_BYTES) / 8;
    SPU_CONTROL = SPU_RUNNING | SPU_IRQ_ENABLE;
    SPU_KEY_ON_LOW = 0x0001;
    return (int)sample;
}
