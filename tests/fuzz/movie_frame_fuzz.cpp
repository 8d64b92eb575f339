// A movie frame as its chunks bring it: the first four bytes are the
// picture's width and height (16 bits each, little-endian), the rest the
// frame's bitstream, decoded to MDEC codes and through the decoder into a
// picture.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "keplin/little_endian.h"
#include "psx/movie/FrameDecoder.h"
#include "psx/movie/MdecDevice.h"
#include "psx/movie/bs_decode.h"

namespace {

struct Player {
    Player() {
        mdec.bind();
        decoder.start(mdec);
    }
    psx::movie::MdecDevice mdec;
    psx::movie::FrameDecoder decoder;
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(psx::movie::FrameDecoder::kMaxCodes);
    std::vector<std::uint8_t> picture =
        std::vector<std::uint8_t>(static_cast<std::size_t>(psx::movie::FrameDecoder::kMaxPixels) * 4);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Player player;
    if (size < 4) {
        return 0;
    }
    const psx::present::PixelSize picture{keplin::load_le16(data), keplin::load_le16(data + 2)};
    const int count = psx::movie::decodeBsFrame(std::span(data + 4, size - 4), picture, player.codes);
    if (count <= 0) {
        return 0;
    }
    player.decoder.decode(player.mdec, std::span(player.codes).first(static_cast<std::size_t>(count)), picture,
                          psx::movie::FramePixels::rgba, player.picture);
    return 0;
}
