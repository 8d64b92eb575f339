#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/PixelSize.h"

namespace psx::movie {

class MdecDevice;

// Bytes per pixel of a decoded picture.
enum class FramePixels : std::uint8_t {
    rgb = 3,
    rgba = 4,  // alpha 255
};

// Turns a frame's MDEC codes into a picture through the kit's MDEC: loads
// its tables, feeds it the packed codes in 16-word bursts, takes its 24-bit
// macroblocks and places them, column by column, into the picture.
class FrameDecoder {
public:
    static constexpr std::size_t kMaxCodes = 262'144;
    static constexpr std::int64_t kMaxPixels = 699'051;
    static constexpr int kTooManyCodes = -1;
    static constexpr int kPictureTooLarge = -2;
    static constexpr unsigned kMacroblockWords = 16 * 16 * 3 / 4;

    FrameDecoder();

    // Resets the decoder and loads the quantisation tables and IDCT matrix.
    void start(MdecDevice& mdec);
    // The output words received for `codes` (kTooManyCodes, kPictureTooLarge).
    int decodeMacroblocks(MdecDevice& mdec, std::span<const std::uint16_t> codes, psx::present::PixelSize size);
    // The picture's pixel count once it is placed into `out`, or a negative
    // result; a picture that does not fit `out` at `pixels` is too large.
    int decode(MdecDevice& mdec, std::span<const std::uint16_t> codes, psx::present::PixelSize size, FramePixels pixels,
               std::span<std::uint8_t> out);

    const std::array<std::uint8_t, 128>& quantUpload() const { return quantUpload_; }
    const std::array<std::int16_t, 64>& idctUpload() const { return idctUpload_; }

private:
    void place(int words, psx::present::PixelSize size, FramePixels pixels, std::span<std::uint8_t> out) const;

    std::array<std::uint8_t, 128> quantUpload_{};
    std::array<std::int16_t, 64> idctUpload_{};
    std::vector<std::uint32_t> input_;
    std::vector<std::uint32_t> output_;
};

}  // namespace psx::movie
