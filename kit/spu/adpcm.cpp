/*
 * Decodes one ADPCM block: the header picks a shift and a prediction filter. Each nibble becomes a
 * signed sample scaled down by the shift, and the filter adds a prediction from the two previous
 * outputs, which carry on in the history.
 */
#include "kit/spu/adpcm.h"

#include <algorithm>

namespace kit::spu::adpcm {

namespace {

// Prediction weights in 1/64ths for the newest and the older sample.
constexpr std::int32_t kNewWeight[5] = {0, 60, 115, 98, 122};
constexpr std::int32_t kOldWeight[5] = {0, 0, -52, -55, -60};

}  // namespace

void decodeBlock(const SoundRam& ram, std::uint32_t index, History& history, std::int16_t* out) {
    const std::uint16_t header = ram.peek(index);
    const unsigned shiftBits = header & 0xF;
    const int shift = shiftBits > 12 ? 9 : static_cast<int>(shiftBits);
    const unsigned filter = std::min((header >> 4) & 0x7u, 4u);
    std::uint16_t data[kSamplesPerBlock / 4];
    for (unsigned j = 0; j < kSamplesPerBlock / 4; ++j) {
        data[j] = ram.peek(index + 1 + j);
    }
    std::int32_t newest = history[0];
    std::int32_t older = history[1];
    for (unsigned i = 0; i < kSamplesPerBlock; ++i) {
        const unsigned nibble = (data[i / 4] >> ((i % 4) * 4)) & 0xF;
        // The nibble lands in the top of an int16, so 0x8 becomes -32768; with shift 12 it ends as
        // -8.
        const std::int32_t raw = static_cast<std::int16_t>(nibble << 12) >> shift;
        // Adding 32 before the shift by 6 rounds the 1/64ths sum to the nearest step.
        const std::int32_t predicted = (newest * kNewWeight[filter] + older * kOldWeight[filter] + 32) >> 6;
        const std::int16_t sample = clamp16(raw + predicted);
        out[i] = sample;
        older = newest;
        newest = sample;
    }
    history = {static_cast<std::int16_t>(newest), static_cast<std::int16_t>(older)};
}

}  // namespace kit::spu::adpcm
