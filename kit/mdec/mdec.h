#pragma once

// The console's motion decoder (MDEC): run-level codes in, dequantised and
// inverse-transformed pictures out in 4, 8, 15 or 24 bits per pixel. Every
// call works on the bound state (MDEC_BindState); with none bound, calls do
// nothing, nothing can be read or written, and the status reads as idle.

#include <stdbool.h>
#include <stdint.h>

#include "kit/common/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MDEC_State MDEC_State;

/* A decoder in its power-on condition, tables cleared. */
MDEC_State* MDEC_NewState(void);
/* Frees a state; freeing the bound state unbinds it. */
void MDEC_FreeState(MDEC_State* state);
/* Makes `state` (or none, with NULL) the one the other calls work on. */
void MDEC_BindState(MDEC_State* state);

/* The power-on reset: no command, empty FIFOs, DMA off, tables cleared. */
void MDEC_Power(void);

/* 0x1F801820: decoded words out / commands and parameters in.
   0x1F801824: status out / control in (bit 31 reset, 30 input DMA, 29 output
   DMA). Only address bit 2 selects; `timestamp` is unused. Reading the status
   or either port's writes let the decoder go as far as it can (MDEC_Run), so
   that a program polling the status by hand sees it work. Words read here come
   in decoding order: a colour macroblock as its four 8x8 luminance blocks one
   after another. */
uint32_t MDEC_Read(uint32_t timestamp, uint32_t address);
void MDEC_Write(uint32_t timestamp, uint32_t address, uint32_t value);
/* Lets the decoder work through its input until it runs dry or a finished
   macroblock waits for the output to be read; the model takes no time, so
   `clocks` only asks it to go as far as it can. */
void MDEC_Run(int32_t clocks);
/* Whether DMA may give a parameter word (input DMA on, words owed, FIFO not
   full) / take an output word (output DMA on, a whole monochrome block or
   colour macroblock waiting). */
bool MDEC_DMACanWrite(void);
bool MDEC_DMACanRead(void);
void MDEC_DMAWrite(uint32_t word);
/* The next output word; *offset receives its placement in words relative to
   the current output position, two's complement (may be negative): placed so,
   a colour macroblock's words make 16 rows of 16 pixels. Monochrome blocks
   have offset 0. */
uint32_t MDEC_DMARead(uint32_t* offset);

/* Saves the bound state into `stream` (load 0) or replaces it with the one
   the stream holds (load 1). Returns 0 when nothing is bound, the stream
   cannot grow, or on load when the bytes are not a whole state of this
   model's version; a refused load leaves the bound state untouched.
   `data_only` changes nothing. */
int MDEC_StateAction(KitStateStream* stream, int load, int data_only);

#ifdef __cplusplus
}
#endif
