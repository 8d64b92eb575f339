/*
 * Gathers a frame's video chunk payloads into one reused buffer. A view of that buffer is returned
 * once the chunk count given by chunk 0 has arrived. Only chunk 0 starts a frame, so a frame whose
 * chunk 0 is lost is dropped whole.
 */
#include "psx/movie/FrameAssembler.h"

#include <algorithm>

namespace psx::movie {

std::optional<FrameAssembler::Frame> FrameAssembler::add(const VideoChunk& chunk, const std::uint8_t* sector) {
    // Allocated on first use and reused after that. The returned Frame points into this buffer, so
    // it stays valid only until the next frame's chunks overwrite it.
    if (frame_.empty()) {
        frame_.resize(kFrameBytes);
    }
    const auto frameNumber = static_cast<std::int32_t>(chunk.frameNumber);
    if (chunk.chunkNumber == 0) {
        assembled_ = 0;
        current_ = frameNumber;
        expected_ = chunk.chunkCount;
        received_ = 0;
        // A zero width or height falls back to the default size.
        size_ = {chunk.width != 0 ? chunk.width : kDefaultSize.width,
                 chunk.height != 0 ? chunk.height : kDefaultSize.height};
    }
    // Chunks of another frame are ignored, as is any chunk after a frame completes (current_ is
    // -1), until the next chunk 0.
    if (current_ < 0 || frameNumber != current_) {
        return std::nullopt;
    }
    // A chunk that would overflow the buffer still counts toward completion, but its bytes are not
    // copied.
    if (assembled_ + kChunkPayloadBytes <= kFrameBytes) {
        std::copy_n(sector + kChunkPayload, kChunkPayloadBytes, frame_.begin() + assembled_);
        assembled_ += kChunkPayloadBytes;
    }
    ++received_;
    // A chunk count of 0 never completes a frame.
    if (expected_ == 0 || received_ < expected_) {
        return std::nullopt;
    }
    current_ = -1;
    return Frame{{frame_.data(), assembled_}, frameNumber, size_, expected_};
}

void FrameAssembler::reset() {
    assembled_ = 0;
    current_ = -1;
    expected_ = 0;
    received_ = 0;
    size_ = kDefaultSize;
}

}  // namespace psx::movie
