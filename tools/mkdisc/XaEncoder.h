#pragma once

#include "XaFormat.h"

#include <array>
#include <cstdint>
#include <span>

// Encodes 16-bit PCM into the 18 sound groups of XA audio sectors. The
// encoder tracks each channel's last two decoded samples across sectors,
// exactly as the decoder will, so one encoder serves one channel's whole
// stream of sectors.
class XaEncoder {
public:
    explicit XaEncoder(XaFormat format) : format_(format) {}

    // `samples` holds framesPerSector() frames (left/right interleaved when
    // stereo); `out` receives the sector's 2,304 bytes of sound groups.
    void encodeSector(std::span<const int16_t> samples, std::span<uint8_t, XaFormat::kAudioBytes> out);

private:
    struct History {
        int s1 = 0;  // last decoded sample
        int s2 = 0;  // the one before
    };

    struct EncodedUnit {
        uint8_t parameter = 0;  // filter << 4 | shift
        std::array<int, XaFormat::kSamplesPerUnit> codes{};
        History history;
        int64_t squaredError = 0;
    };

    EncodedUnit encodeUnit(const std::array<int, XaFormat::kSamplesPerUnit>& input, History history) const;
    EncodedUnit trial(const std::array<int, XaFormat::kSamplesPerUnit>& input, History history, unsigned filter,
                      unsigned shift) const;
    unsigned estimateShift(const std::array<int, XaFormat::kSamplesPerUnit>& input, History history,
                           unsigned filter) const;
    void placeUnit(const EncodedUnit& unit, unsigned index, uint8_t* group) const;

    XaFormat format_;
    std::array<History, 2> history_{};
};
