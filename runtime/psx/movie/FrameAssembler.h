#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/movie/VideoChunk.h"
#include "psx/present/PixelSize.h"

namespace psx::movie {

// Gathers the payloads of one movie frame's chunks, in arrival order, into
// one bitstream. A chunk numbered 0 starts a frame (dropping any unfinished
// one); the frame is complete when as many chunks as it announced arrived.
class FrameAssembler {
public:
    static constexpr std::uint32_t kFrameBytes = 524'288;
    static constexpr psx::present::PixelSize kDefaultSize{320, 240};

    struct Frame {
        std::span<const std::uint8_t> bytes;
        std::int32_t frameNumber = 0;
        psx::present::PixelSize size;
        std::uint16_t chunkCount = 0;
    };

    // Adds the chunk of a raw sector; the frame when this chunk completes it.
    std::optional<Frame> add(const VideoChunk& chunk, const std::uint8_t* sector);
    // No frame in progress, nothing assembled, the default picture size.
    void reset();

    std::uint32_t bytesAssembled() const { return assembled_; }
    psx::present::PixelSize pictureSize() const { return size_; }

private:
    std::vector<std::uint8_t> frame_;
    std::uint32_t assembled_ = 0;
    std::int32_t current_ = -1;  // -1: no frame
    std::uint16_t expected_ = 0;
    std::uint16_t received_ = 0;
    psx::present::PixelSize size_ = kDefaultSize;
};

}  // namespace psx::movie
