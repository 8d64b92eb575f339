#pragma once

// The memory stream through which the kit's devices save and load their
// state (SPU_StateAction, MDEC_StateAction). A save grows `data` with the C
// allocator and leaves it to the caller, who frees it; a load reads from
// bytes the caller offers and never writes through `data`.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KitStateStream {
    uint8_t* data;
    size_t length;   /* save: bytes written; load: bytes offered */
    size_t capacity; /* save: bytes allocated */
    size_t position; /* load: bytes read so far */
} KitStateStream;

/* Appends `size` bytes; 0 when the buffer cannot grow. */
int KitState_Write(KitStateStream* stream, const void* bytes, size_t size);

/* Reads the next `size` bytes; 0, with nothing read, when fewer remain. */
int KitState_Read(KitStateStream* stream, void* bytes, size_t size);

#ifdef __cplusplus
}
#endif
