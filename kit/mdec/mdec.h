#pragma once

#include <stdbool.h>
#include <stdint.h>

/* The device kit's MDEC as the machine drives it: register access, running
   the decoder, and the DMA side of its FIFOs. */
#ifdef __cplusplus
extern "C" {
#endif

uint32_t MDEC_Read(uint32_t timestamp, uint32_t address);
void MDEC_Write(uint32_t timestamp, uint32_t address, uint32_t value);
void MDEC_Run(int32_t clocks);
bool MDEC_DMACanWrite(void);
bool MDEC_DMACanRead(void);
void MDEC_DMAWrite(uint32_t word);
/* The next output word; *offset receives its placement in words relative to
   the current output position. */
uint32_t MDEC_DMARead(uint32_t* offset);

#ifdef __cplusplus
}
#endif
