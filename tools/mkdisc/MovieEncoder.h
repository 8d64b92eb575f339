#pragma once

// A small encoder of movie video: RGB pictures to version 2 bitstream frames
// (colour conversion, 8x8 DCT, quantisation, run-level and variable-length
// codes) and those frames to the 2,048-byte video chunks of a movie file.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct MovieSpec {
    unsigned width = 320;
    unsigned height = 240;
    unsigned quantScale = 2;  // 1-63
    bool dcOnly = true;       // each block carries its DC code alone
    // AC coding: every block's codes run to coefficient 63 (a zero level
    // reaches it when the block's last level lies before), so that the
    // decoder ends each block there, as the console's own streams do, and the
    // end code that follows is padding.
    bool endAtLastCoefficient = false;
};

class MovieEncoder {
public:
    static constexpr size_t kChunkBytes = 2048;
    static constexpr size_t kChunkHeaderBytes = 32;
    static constexpr size_t kChunkPayloadBytes = kChunkBytes - kChunkHeaderBytes;

    explicit MovieEncoder(MovieSpec spec) : spec_(spec) {}

    // One picture of width x height RGB bytes as a bitstream frame (8-byte
    // header, then the codes as little-endian 16-bit words).
    std::vector<uint8_t> encodeFrame(std::span<const uint8_t> rgb) const;
    // A frame's chunks: each a 32-byte header, then the next 2,016 bytes.
    std::vector<std::array<uint8_t, kChunkBytes>> chunks(std::span<const uint8_t> frame, uint32_t frameNumber) const;
    // Every picture of `rgb` (whole pictures, frames numbered from 1) as
    // chunks in order; throws std::runtime_error for a partial picture.
    std::vector<uint8_t> encodeMovie(std::span<const uint8_t> rgb) const;

private:
    MovieSpec spec_;
};
