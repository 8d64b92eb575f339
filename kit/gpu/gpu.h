#pragma once

// The console's graphics processor: 1 MiB of VRAM (1024x512 16-bit pixels),
// the GP0 command stream with its 16-word FIFO, the GP1 control port,
// GPUSTAT and GPUREAD, a software rasterizer and the video timing that ends
// each field. The model keeps one process-wide state (GPU_Init); every call
// without one does nothing and reads return 0.
//
// Commands run the moment their last word arrives: the model has no
// draw-time budget, texture cache or scanout, so the FIFO holds only the
// words of the command still incomplete. What a command draws (polygons,
// lines, sprites, fills, copies) is drawn in command order on the model's
// own drawing thread (inline in a process held to one CPU); every access to
// VRAM through these functions waits for the drawing it could see, so
// results are those of drawing at once.

#include <stdint.h>

#include "kit/common/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Port addresses as the CPU sees them. */
#define GPU_PORT_GP0 0x1F801810u /* write GP0, read GPUREAD */
#define GPU_PORT_GP1 0x1F801814u /* write GP1, read GPUSTAT */

/* GPU_GetCommandState: what a command in progress waits for. */
#define GPU_COMMAND_POLYLINE 1u  /* the next poly-line point */
#define GPU_COMMAND_QUAD_HALF 2u /* the fourth point of a quad */
#define GPU_COMMAND_UPLOAD 4u    /* CPU-to-VRAM pixel words */
#define GPU_COMMAND_READBACK 8u  /* VRAM-to-CPU words through GPUREAD */

/* The draw registers the GP0 E1-E6 words and textured polygons set. */
typedef struct GPU_DrawRegisters {
    int32_t draw_area_x0, draw_area_y0, draw_area_x1, draw_area_y1;
    int32_t offset_x, offset_y;
    int32_t tex_page_x, tex_page_y;
    int32_t texture_depth; /* 0 4-bit, 1 8-bit, 2 15-bit (mode 3 is held as 2) */
    int32_t blend_mode;
    int32_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
    uint8_t set_mask, check_mask;
    uint8_t tex_disable, tex_disable_allowed;
    uint8_t flip_x, flip_y;
    uint8_t dither, dfe;
} GPU_DrawRegisters;

/* The display registers GP1 03 and 05-08 set. */
typedef struct GPU_Display {
    uint32_t mode; /* GP1 08 bits 0-7 */
    int32_t start_x, start_y;
    int32_t range_x1, range_x2;
    int32_t range_y1, range_y2;
    uint8_t enabled;
} GPU_Display;

/* Creates the process-wide state (powered off, VRAM cleared) for the given
   video standard. Visible lines and upscaling are accepted for the host's
   sake; the model renders only VRAM. Returns 1, or 0 when it exists already. */
int GPU_Init(int pal, int first_line, int last_line, int upscale_shift);
/* Frees the process-wide state. */
void GPU_Destroy(void);
/* The console's power-on state: the registers GP1 00 gives, the video beam
   at the start of field 0 and VRAM cleared. */
void GPU_Power(void);

/* Saves the state into `stream` (load 0) or replaces it with the one the
   stream holds (load 1). Returns 0 when there is no state, the stream
   cannot grow, or on load when the bytes are not a whole state of this
   model's version or hold a cursor outside its command; a refused load
   leaves the state untouched. VRAM and the CLUT cache stay at the addresses
   GPU_get_vram and GPU_GetClutCache gave. `data_only` changes nothing. */
int GPU_StateAction(KitStateStream* stream, int load, int data_only);

/* Starts a new output frame. The model writes no picture, so this only
   marks the frame boundary. */
void GPU_StartFrame(void);
/* Makes the current time stamp 0; GPU_Update counts from there. */
void GPU_ResetTS(void);
/* Runs the video timing from the last time stamp up to `timestamp` (CPU
   ticks); PSX_RequestMLExit is called at every field end. Returns the time
   stamp of the next field end. */
int32_t GPU_Update(int32_t timestamp);

/* Port access; the time stamp is unused (commands run at once). */
void GPU_Write(int32_t timestamp, uint32_t address, uint32_t value);
uint32_t GPU_Read(int32_t timestamp, uint32_t address);

/* The 1024x512 VRAM, row-major, with all drawing done: the caller may read
   and write it until the next GP0 word. */
uint16_t* GPU_get_vram(void);
/* The same VRAM without waiting for drawing under way: read a rectangle of
   it only after orvanta_gpu_settle. */
const uint16_t* orvanta_gpu_unsettled_vram(void);
/* Waits until no drawing under way can still write the rectangle (which
   wraps at VRAM's edges), so its pixels are final. */
void orvanta_gpu_settle(int32_t x, int32_t y, int32_t width, int32_t height);
/* Takes a copy of the rectangle (wrapping at VRAM's edges; its size held
   to VRAM's, none when 0 or less) as the commands so far leave it, without
   waiting for the drawing under way: the drawing takes it in its order, so
   later commands do not change it. Returns the copy's number, counting from
   0 after each release. */
uint32_t orvanta_gpu_capture(int32_t x, int32_t y, int32_t width, int32_t height);
/* Waits until the copy is taken; returns its pixels row after row, which
   stay until the next release (null for a number not given out). */
const uint16_t* orvanta_gpu_captured(uint32_t capture);
/* Forgets every copy. */
void orvanta_gpu_release_captures(void);

/* Probes of the model's state. */
uint32_t GPU_GetCommandState(void); /* 0 or one GPU_COMMAND_* value */
void GPU_GetDrawRegisters(GPU_DrawRegisters* out);
void GPU_GetDisplay(GPU_Display* out);
uint32_t GPU_GetInterlaceField(void);   /* 0 or 1, toggled at each field end */
int GPU_GetBothFields(void);            /* rasterise both fields: always 0 */
uint32_t GPU_GetClutTag(void);          /* mode << 16 | attribute, all ones when empty */
const uint16_t* GPU_GetClutCache(void); /* 256 entries */

/* The dithering model switch (off at start). The console dithers shaded
   and modulated pixels when E1 bit 9 is set; the model does so only while
   the switch is on, so a renderer that never dithers can match it. */
void GPU_SetDitherModel(int on);

/* Where the state GPU_Init makes next draws: 1 on a thread of its own, 0
   on the caller's thread as each command completes, anything else (the
   default) on its own thread unless the process may run on one CPU only. */
void orvanta_gpu_set_drawing_thread(int mode);

/* Words of the command still incomplete. */
uint32_t orvanta_gpu_fifo_depth(void);
/* Grants unlimited draw time; commands run at once in any case. */
void orvanta_gpu_grant_drawtime(void);
/* Counters the model increments: 0 GP0 words accepted into the FIFO, 1 GP0
   words dropped because it was full, 2 commands dispatched, 3 writes that
   changed the draw registers (GP0 E1-E6, a textured polygon's page, GP1 00
   and 09; rewriting a value is not counted): a reader of
   GPU_GetDrawRegisters may keep its copy while this one stays. */
#define GPU_CENSUS_ACCEPTED 0
#define GPU_CENSUS_DROPPED 1
#define GPU_CENSUS_DISPATCHED 2
#define GPU_CENSUS_REGISTER_WRITES 3
extern uint64_t orvanta_gpu_census[16];

/* Supplied by the host: the model asks to end the host's frame at the end
   of every display field. */
void PSX_RequestMLExit(void);

#ifdef __cplusplus
}
#endif
