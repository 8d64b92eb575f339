/*
 * Decodes CD-ROM XA ADPCM sectors: the coding byte picks mono or stereo, 4- or 8-bit samples and
 * 37,800 or 18,900 Hz, and each of the 18 groups holds parameter bytes followed by packed samples.
 * Each 28-sample unit is shifted and passed through a two-tap prediction filter fed by the
 * channel's last two outputs, which XaDecoderState carries across sectors.
 */
#include "psx/audio/xa_adpcm.h"

#include <algorithm>

namespace psx::audio {
namespace {

constexpr std::uint8_t kCodingStereo = 0x01;
constexpr std::uint8_t kCodingHalfRate = 0x04;
constexpr std::uint8_t kCodingEightBit = 0x10;

struct FilterPair {
    int k0;
    int k1;
};

constexpr std::array<FilterPair, 16> kFilters{{{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}};

struct Coding {
    bool stereo;
    bool eightBit;
    unsigned rate;
};

Coding codingOf(const std::uint8_t* sector) {
    const std::uint8_t coding = sector[kXaCodingOffset];
    return {(coding & kCodingStereo) != 0, (coding & kCodingEightBit) != 0,
            (coding & kCodingHalfRate) != 0 ? 18'900u : 37'800u};
}

// The sample in the top bits of a signed 16-bit value.
int unitSample(const std::uint8_t* group, unsigned unit, unsigned j, bool eightBit) {
    // Sample j sits in the 4-byte row at group offset 16 + 4j; 8-bit units take a whole byte,
    // while 4-bit units share one, even units in the low nibble and odd units in the high. Nibble
    // 0xF becomes 0xF000, which is -4096.
    const std::uint8_t byte = group[16 + 4 * j + (eightBit ? unit : unit / 2)];
    if (eightBit) {
        return static_cast<std::int16_t>(byte << 8);
    }
    const unsigned nibble = (unit & 1) != 0 ? byte >> 4 : byte & 0x0F;
    return static_cast<std::int16_t>(nibble << 12);
}

}  // namespace

XaFormat xaSectorFormat(const std::uint8_t* sector) {
    const Coding coding = codingOf(sector);
    // Frames per sector: 4-bit mono 4032, 4-bit stereo 2016, 8-bit mono 2016, 8-bit stereo 1008.
    return {coding.rate, (coding.eightBit ? 2016u : 4032u) >> (coding.stereo ? 1 : 0)};
}

XaFormat decodeXaSector(const std::uint8_t* sector, std::int16_t* out, XaDecoderState& state) {
    const Coding coding = codingOf(sector);
    const unsigned units = coding.eightBit ? 4 : 8;
    for (unsigned g = 0; g < kXaGroups; ++g) {
        const std::uint8_t* group = sector + kXaGroupsOffset + g * kXaGroupBytes;
        for (unsigned u = 0; u < units; ++u) {
            // 4-bit units 0..3 read parameters 0..3 and units 4..7 read 8..11; unit 5, for
            // example, reads byte 9 and checks its copy at 13. On a mismatch the unit outputs
            // zeros, but its history still advances.
            const unsigned parameterAt = coding.eightBit ? u : (u & 3) | ((u & 4) << 1);
            const std::uint8_t parameter = group[parameterAt];
            const bool silent = parameter != group[parameterAt + 4];
            const unsigned shift = parameter & 0x0F;
            const FilterPair filter = kFilters[parameter >> 4];
            const unsigned channel = coding.stereo ? u & 1 : 0;
            std::array<std::int16_t, 2>& history = state.history[channel];
            const unsigned unitIndex = g * units + u;
            // In stereo, an even unit and the odd unit after it fill the left and right of the
            // same 28 frames.
            const unsigned firstFrame = (coding.stereo ? unitIndex / 2 : unitIndex) * kXaSamplesPerUnit;
            for (unsigned j = 0; j < kXaSamplesPerUnit; ++j) {
                const int predicted = (filter.k0 * history[0] + filter.k1 * history[1]) >> 6;
                const int value =
                    std::clamp((unitSample(group, u, j, coding.eightBit) >> shift) + predicted, -32768, 32767);
                history[1] = history[0];
                history[0] = static_cast<std::int16_t>(value);
                const std::int16_t sample = silent ? 0 : history[0];
                std::int16_t* frame = out + 2 * (firstFrame + j);
                if (coding.stereo) {
                    frame[channel] = sample;
                } else {
                    frame[0] = sample;
                    frame[1] = sample;
                }
            }
        }
    }
    return xaSectorFormat(sector);
}

}  // namespace psx::audio
