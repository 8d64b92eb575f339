/*
 * Reads a raw sector's video chunk header, whose fields are little-endian at fixed offsets past
 * kChunkHeader.
 */
#include "psx/movie/VideoChunk.h"

#include "keplin/little_endian.h"

namespace psx::movie {

VideoChunk videoChunk(const std::uint8_t* sector) {
    const std::uint8_t* header = sector + kChunkHeader;
    if ((sector[kSectorSubmode] & kSubmodeAudio) != 0 || keplin::load_le16(header) != kVideoChunkMark) {
        return {};
    }
    // These go in field order: chunk number, count, frame number, width, height. Header bytes 2–3
    // and 12–15 are not read.
    return {keplin::load_le16(header + 4),  keplin::load_le16(header + 6),  keplin::load_le32(header + 8),
            keplin::load_le16(header + 16), keplin::load_le16(header + 18), true};
}

}  // namespace psx::movie
