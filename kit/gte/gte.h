#pragma once

// The console's geometry coprocessor: perspective transforms, lighting and
// depth cueing on 16-bit fixed-point vectors, with the console's exact
// saturation, FLAG bits and reciprocal approximation. Every call works on the
// bound state (GTE_BindState); with none bound, calls do nothing and reads
// return 0.

#include <stdbool.h>
#include <stdint.h>

#include "kit/common/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of the host's floating-point screen-XY FIFO. The kit keeps the
   storage beside the registers so the host's PGXP_pushSXYZ2f can reach it
   through GTE_CurState; the kit itself never reads or writes it. */
typedef struct GTE_PreciseVertex {
    float x, y, z, f;
    uint32_t w;
} GTE_PreciseVertex;

/* Registers are stored as last written: reads apply the console's rules
   (sign or zero extension of 16-bit registers, SXYP as SXY2, IRGB and ORGB
   packed from IR1-IR3), and commands take 16-bit fields from the low or
   high half as the console does, so any 32-bit pattern is a valid register
   file. `flag` is FLAG as the last command or FLAG write left it; control[31]
   holds the same value. */
typedef struct GTE_State {
    uint32_t data[32];
    uint32_t control[32];
    uint32_t flag;
    GTE_PreciseVertex precise[3];
} GTE_State;

/* Prepares the reciprocal table of the division; call once before any
   command. Calling it again changes nothing. */
void GTE_Init(void);

/* A state with every register 0. */
GTE_State* GTE_NewState(void);
/* Frees a state; freeing the bound state unbinds it. */
void GTE_FreeState(GTE_State* state);
/* Makes `state` (or none, with NULL) the one the other calls work on. */
void GTE_BindState(GTE_State* state);
GTE_State* GTE_CurState(void);

/* Saves the bound state into `stream` (load 0) or replaces it with the one
   the stream holds (load 1). Returns 0 when nothing is bound, the stream
   cannot grow, or on load when the bytes are not a whole state of this
   model's version, their FLAG differs from control register 31, or a precise
   vertex is not finite; a refused load leaves the bound state untouched.
   `data_only` changes nothing: the model saves the same bytes either way. */
int GTE_StateAction(KitStateStream* stream, int load, int data_only);

/* Register moves (MFC2/MTC2 for data, CFC2/CTC2 for control), `which` taken
   modulo 32. */
uint32_t GTE_ReadDR(unsigned int which);
void GTE_WriteDR(unsigned int which, uint32_t value);
uint32_t GTE_ReadCR(unsigned int which);
void GTE_WriteCR(unsigned int which, uint32_t value);

/* Runs one command: the COP2 instruction word, of which the low 25 bits
   count. Undefined command numbers change nothing. */
void GTE_Instruction(uint32_t instruction);

/* Supplied by the host. RTPS and RTPT report every projected vertex, in
   order, before rounding: x and y are the screen coordinates whose floor is
   SX2 and SY2 and z the depth whose floor is SZ3 (a coordinate that
   saturated is reported at its limit); `sxy` is the SXY2 word pushed with
   it. */
void PGXP_pushSXYZ2f(float x, float y, float z, uint32_t sxy);
/* Supplied by the host: whether it holds a precise NCLIP result for the
   current screen-XY FIFO, and that result. NCLIP then sets MAC0 from it,
   rounded to the nearest integer, instead of the integer cross product. */
bool PGXP_NCLIP_valid(void);
float PGXP_NCLIP(void);

#ifdef __cplusplus
}
#endif
