/* Decodes by the MDEC's ports alone, as a program without DMA does: it polls
   the status before every command (busy) and every parameter word (input FIFO
   full), writes parameters until the input FIFO is full, then reads output
   until the output FIFO is empty, and again, until every word is through.
   The host fills the job (tables and codes) before the run; main returns the
   number of words read into the output area. */

#define MDEC_DATA (*(volatile unsigned int*)0x1F801820)
#define MDEC_STATUS (*(volatile unsigned int*)0x1F801824)
#define MDEC_CONTROL MDEC_STATUS

#define STATUS_OUTPUT_EMPTY 0x80000000u
#define STATUS_INPUT_FULL 0x40000000u
#define STATUS_BUSY 0x20000000u

#define CONTROL_RESET 0x80000000u
#define CONTROL_DMA_REQUESTS 0x60000000u
#define COMMAND_QUANT_COLOUR 0x40000001u
#define COMMAND_IDCT 0x60000000u
#define TABLE_WORDS 32
#define PARAMETER_COUNT_MASK 0xFFFFu

/* The job the host writes: the decode command, the two quantiser tables, the
   IDCT matrix, then the command's parameter words. */
struct job {
    unsigned decode;
    unsigned quant[TABLE_WORDS];
    unsigned idct[TABLE_WORDS];
    unsigned codes[];
};

#define JOB ((const volatile struct job*)0x80100000)
#define OUTPUT ((volatile unsigned int*)0x80140000)
#define OUTPUT_CAPACITY 0x10000u

static void command(unsigned word) {
    while (MDEC_STATUS & STATUS_BUSY)
        ;
    MDEC_DATA = word;
}

static void parameters(const volatile unsigned* words, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        while (MDEC_STATUS & STATUS_INPUT_FULL)
            ;
        MDEC_DATA = words[i];
    }
}

static unsigned read_waiting(unsigned read) {
    while (!(MDEC_STATUS & STATUS_OUTPUT_EMPTY) && read < OUTPUT_CAPACITY) {
        OUTPUT[read++] = MDEC_DATA;
    }
    return read;
}

int main(void) {
    MDEC_CONTROL = CONTROL_RESET;
    command(COMMAND_QUANT_COLOUR);
    parameters(JOB->quant, TABLE_WORDS);
    command(COMMAND_IDCT);
    parameters(JOB->idct, TABLE_WORDS);
    MDEC_CONTROL = CONTROL_DMA_REQUESTS;

    const unsigned count = JOB->decode & PARAMETER_COUNT_MASK;
    command(JOB->decode);
    unsigned written = 0;
    unsigned read = 0;
    while (written < count) {
        while (written < count && !(MDEC_STATUS & STATUS_INPUT_FULL)) {
            MDEC_DATA = JOB->codes[written++];
        }
        read = read_waiting(read);
    }
    while (MDEC_STATUS & STATUS_BUSY) {
        read = read_waiting(read);
    }
    return (int)read_waiting(read);
}
