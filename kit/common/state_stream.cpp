/*
 * Provides C-callable append and read for KitStateStream: writes grow a realloc'ed buffer by at
 * least doubling it, and reads copy from the current position and advance it.
 */
#include "kit/common/state_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int KitState_Write(KitStateStream* stream, const void* bytes, size_t size) {
    if (size == 0) {
        return 1;
    }
    // Written as a subtraction so that length + size cannot overflow in the test. Growth takes the
    // larger of what is needed and double the capacity: from capacity 0, writing 8 bytes gives 8,
    // and a further 4 bytes gives max(12, 16) = 16.
    if (size > stream->capacity - stream->length) {
        const size_t needed = stream->length + size;
        const size_t capacity = std::max(needed, stream->capacity * 2);
        void* grown = std::realloc(stream->data, capacity);
        if (!grown) {
            // On allocation failure the old buffer, length and capacity are left as they were.
            return 0;
        }
        stream->data = static_cast<uint8_t*>(grown);
        stream->capacity = capacity;
    }
    std::memcpy(stream->data + stream->length, bytes, size);
    stream->length += size;
    return 1;
}

extern "C" int KitState_Read(KitStateStream* stream, void* bytes, size_t size) {
    // position is checked before the subtraction so it cannot wrap; a short stream copies nothing,
    // and a read of size zero still fails when position is past length.
    if (stream->position > stream->length || size > stream->length - stream->position) {
        return 0;
    }
    if (size == 0) {
        return 1;
    }
    std::memcpy(bytes, stream->data + stream->position, size);
    stream->position += size;
    return 1;
}
