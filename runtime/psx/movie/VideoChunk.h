#pragma once

#include <cstdint>

namespace psx::movie {

// Raw offsets of a movie video sector (mode 2 form 1): a 32-byte chunk
// header at the start of the user data, then the chunk's payload.
inline constexpr unsigned kSectorSubmode = 18;
inline constexpr std::uint8_t kSubmodeAudio = 0x04;
inline constexpr unsigned kChunkHeader = 24;
inline constexpr unsigned kChunkPayload = 56;
inline constexpr unsigned kChunkPayloadBytes = 2016;
inline constexpr std::uint16_t kVideoChunkMark = 0x0160;
inline constexpr unsigned kRawSectorBytes = 2352;

// What a video sector's chunk header says.
struct VideoChunk {
    std::uint16_t chunkNumber = 0;
    std::uint16_t chunkCount = 0;
    std::uint32_t frameNumber = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool valid = false;
};

// The chunk header of a raw 2,352-byte sector; valid only for a sector
// without the audio bit whose header carries the video mark.
VideoChunk videoChunk(const std::uint8_t* sector);

}  // namespace psx::movie
