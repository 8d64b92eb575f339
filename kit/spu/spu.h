#pragma once

// The console's sound processor: 512 KiB of sound RAM, 24 ADPCM voices with
// ADSR envelopes, noise, pitch modulation, CD input and reverb, mixed to
// 44.1 kHz stereo. Every call works on the bound state (SPU_BindState);
// with none bound, calls do nothing and reads return 0.

#include <stdint.h>

#include "kit/common/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SPU_State SPU_State;

/* A processor in its power-on condition, sound RAM cleared. */
SPU_State* SPU_NewState(void);
/* Frees a state; freeing the bound state unbinds it. */
void SPU_FreeState(SPU_State* state);
/* Makes `state` (or none, with NULL) the one the other calls work on. */
void SPU_BindState(SPU_State* state);

/* Returns the bound state to the condition SPU_NewState gives. */
void SPU_Init(void);
/* The console's power-on reset: registers, voices, reverb, transfer and
   interrupt state; sound RAM keeps its contents. */
void SPU_Power(void);

/* Register access at `offset` within the 1 KiB window (0x000-0x3FF). The
   processor moves only through SPU_UpdateFromCDC; `timestamp` is unused. */
void SPU_Write(int32_t timestamp, uint32_t offset, uint16_t value);
uint16_t SPU_Read(int32_t timestamp, uint32_t offset);

/* One 32-bit word to or from sound RAM at the transfer address, low half
   first; the address advances and wraps at 512 KiB. */
void SPU_WriteDMA(uint32_t word);
uint32_t SPU_ReadDMA(void);

/* Runs the processor for `clocks` CPU clocks (33,868,800 Hz): one output
   frame per 768. Returns the clocks until its next frame (1-768). */
int32_t SPU_UpdateFromCDC(int32_t clocks);

/* Moves up to `max_frames` of the stereo frames made so far (interleaved
   left, right) into `buffer`, oldest first; returns how many. */
int32_t SPU_Render(int16_t* buffer, int32_t max_frames);

/* Saves the bound state into `stream` (load 0) or replaces it with the one
   the stream holds (load 1). Returns 0 when nothing is bound, the stream
   cannot grow, or on load when the bytes are not a whole state of this
   model's version; a refused load leaves the bound state untouched.
   `data_only` changes nothing: the model saves the same bytes either way. */
int SPU_StateAction(KitStateStream* stream, int load, int data_only);

/* Supplied by the host. The processor raises its interrupt line (9) with
   level 1 when an IRQ-address hit sets its interrupt flag, and lowers it
   (level 0) when the flag is acknowledged or a loaded state has it clear. */
void IRQ_Assert(int line, unsigned level);
/* Supplied by the host: the next 44.1 kHz stereo frame of CD audio input,
   asked once per output frame. */
void CDC_GetCDAudioSample(int out[2]);

#ifdef __cplusplus
}
#endif
