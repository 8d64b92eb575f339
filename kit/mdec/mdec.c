#include "kit/mdec/mdec.h"

/* Until the MDEC model is written, the decoder is idle: it takes no input,
   has no output and reports an empty output FIFO. */

uint32_t MDEC_Read(uint32_t timestamp, uint32_t address) {
    (void)timestamp;
    return address == 0x1F801824u ? 0x80040000u : 0u;
}

void MDEC_Write(uint32_t timestamp, uint32_t address, uint32_t value) {
    (void)timestamp;
    (void)address;
    (void)value;
}

void MDEC_Run(int32_t clocks) { (void)clocks; }

bool MDEC_DMACanWrite(void) { return false; }

bool MDEC_DMACanRead(void) { return false; }

void MDEC_DMAWrite(uint32_t word) { (void)word; }

uint32_t MDEC_DMARead(uint32_t* offset) {
    *offset = 0;
    return 0;
}
