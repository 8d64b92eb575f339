// Encodes a busy 320x240 picture (gradients with a fine pattern) as a
// DC-only and as a fully AC-coded movie frame, then prints the host time to
// decode each: the bitstream into MDEC codes, the codes through the MDEC
// model into a 4-byte picture, and the two together.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mkdisc/MovieEncoder.h"
#include "psx/movie/FrameDecoder.h"
#include "psx/movie/MdecDevice.h"
#include "psx/movie/bs_decode.h"

namespace {

using psx::movie::MdecDevice;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRounds = 60;

std::vector<std::uint8_t> busyPicture() {
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* pixel = &rgb[(y * kWidth + x) * 3];
            const int pattern = ((x / 3 + y / 2) % 4) * 12;
            pixel[0] = static_cast<std::uint8_t>((x * 255 / kWidth + pattern) % 256);
            pixel[1] = static_cast<std::uint8_t>((y * 255 / kHeight + pattern / 2) % 256);
            pixel[2] = static_cast<std::uint8_t>(((x ^ y) & 0x7F) + 64);
        }
    }
    return rgb;
}

double microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void measure(const char* name, const std::vector<std::uint8_t>& frame, MdecDevice& mdec,
             psx::movie::FrameDecoder& decoder) {
    const psx::present::PixelSize size{kWidth, kHeight};
    std::vector<std::uint16_t> codes(524'288);
    std::vector<std::uint8_t> picture(2'097'152);
    int count = 0;
    double bitstream = 0;
    double pictures = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        count = psx::movie::decodeBsFrame(frame, size, codes);
        bitstream += microsecondsSince(start);
        const auto middle = std::chrono::steady_clock::now();
        decoder.decode(mdec, std::span(codes).first(static_cast<std::size_t>(count)), size,
                       psx::movie::FramePixels::rgba, picture);
        pictures += microsecondsSince(middle);
    }
    std::printf("%-8s %6zu bytes %6d codes: bitstream %7.1f us, MDEC and placement %7.1f us, frame %7.1f us\n", name,
                frame.size(), count, bitstream / kRounds, pictures / kRounds, (bitstream + pictures) / kRounds);
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> rgb = busyPicture();
    MdecDevice mdec;
    mdec.bind();
    psx::movie::FrameDecoder decoder;
    decoder.start(mdec);
    std::printf("decode time per 320x240 movie frame (mean of %d)\n", kRounds);
    measure("dc-only", MovieEncoder({kWidth, kHeight, 2, true}).encodeFrame(rgb), mdec, decoder);
    measure("ac q=2", MovieEncoder({kWidth, kHeight, 2, false}).encodeFrame(rgb), mdec, decoder);
    measure("ac q=1", MovieEncoder({kWidth, kHeight, 1, false}).encodeFrame(rgb), mdec, decoder);
    return 0;
}
