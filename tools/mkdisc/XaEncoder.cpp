/*
 * Encodes 16-bit PCM into XA ADPCM sound groups. encodeSector gathers one channel's 28 samples for
 * each unit of each group. encodeUnit tries all four filters, each with shifts around an open-loop
 * estimate, and keeps the trial with the least squared error. trial quantises and decodes exactly
 * as the decoder will, so the chosen unit's history matches the player's; history_ carries that
 * per-channel state into the next unit and the next sector, so sectors must be encoded in stream
 * order. placeUnit writes the parameter bytes and interleaves the codes into the group.
 */
#include "XaEncoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Prediction filters (K0, K1) of XA ADPCM; the decoder's filter numbers 0-3.
constexpr int kFilters[4][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}};

// Filter weights are in 64ths: filter 1 with s1 = 640 predicts 60 * 640 >> 6 = 600. Negative sums
// shift arithmetically, rounding towards minus infinity.
int predict(unsigned filter, int s1, int s2) { return (kFilters[filter][0] * s1 + kFilters[filter][1] * s2) >> 6; }

int clamp16(int value) { return std::clamp(value, -32768, 32767); }

}  // namespace

void XaEncoder::encodeSector(std::span<const int16_t> samples, std::span<uint8_t, XaFormat::kAudioBytes> out) {
    // For stereo 4-bit this is 18 * 8 * 28 / 2 = 2,016 frames, or 4,032 int16 values.
    if (samples.size() != format_.framesPerSector() * format_.channels()) {
        throw std::logic_error("XaEncoder::encodeSector takes exactly one sector of samples");
    }
    // The zero fill is needed because 4-bit codes are ORed into their bytes.
    std::fill(out.begin(), out.end(), 0);
    const unsigned units = format_.unitsPerGroup();
    for (unsigned g = 0; g < XaFormat::kSoundGroups; ++g) {
        uint8_t* group = out.data() + g * XaFormat::kSoundGroupBytes;
        for (unsigned u = 0; u < units; ++u) {
            // Mono units follow each other; stereo units alternate left, right.
            const unsigned channel = format_.stereo ? u & 1 : 0;
            // Units count per channel, so interleaved units share frame numbers. Stereo 4-bit,
            // group 1, unit 3: (8 + 3) / 2 = 5, which gives frame 140. Mono 4-bit, group 0, unit 2
            // gives frame 56.
            const unsigned firstFrame = (g * units + u) / format_.channels() * XaFormat::kSamplesPerUnit;
            std::array<int, XaFormat::kSamplesPerUnit> input;
            for (unsigned j = 0; j < XaFormat::kSamplesPerUnit; ++j) {
                input[j] = samples[(firstFrame + j) * format_.channels() + channel];
            }
            // The unit continues from the decoded, not the input, samples of this channel's
            // previous unit. Storing its history straight after keeps the next unit in step.
            const EncodedUnit unit = encodeUnit(input, history_[channel]);
            history_[channel] = unit.history;
            placeUnit(unit, u, group);
        }
    }
}

XaEncoder::EncodedUnit XaEncoder::encodeUnit(const std::array<int, XaFormat::kSamplesPerUnit>& input,
                                             History history) const {
    // This equals 16 minus the code width, the shift at which one code step is one sample unit.
    const unsigned maxShift = format_.eightBit ? 8 : 12;
    EncodedUnit best;
    best.squaredError = std::numeric_limits<int64_t>::max();
    for (unsigned filter = 0; filter < 4; ++filter) {
        // Feedback through the decoded samples can outgrow the open-loop
        // estimate, so the neighbouring shifts are tried as well.
        const unsigned estimate = estimateShift(input, history, filter);
        // The lower bound is guarded because shift is unsigned. Since the comparison is strict,
        // ties keep the lower filter and shift.
        for (unsigned shift = estimate == 0 ? 0 : estimate - 1; shift <= std::min(estimate + 1, maxShift); ++shift) {
            EncodedUnit candidate = trial(input, history, filter, shift);
            if (candidate.squaredError < best.squaredError) {
                best = candidate;
            }
        }
    }
    return best;
}

// The finest shift whose step size holds every residual of the filter run
// open-loop over the input itself.
unsigned XaEncoder::estimateShift(const std::array<int, XaFormat::kSamplesPerUnit>& input, History history,
                                  unsigned filter) const {
    // Both bounds start at 0, so the range checked always includes zero.
    int lowest = 0, highest = 0;
    int s1 = history.s1, s2 = history.s2;
    for (int x : input) {
        const int residual = x - predict(filter, s1, s2);
        lowest = std::min(lowest, residual);
        highest = std::max(highest, residual);
        s2 = s1;
        s1 = x;
    }
    const int bits = format_.eightBit ? 8 : 4;
    const int maxShift = 16 - bits;
    const int codeMin = -(1 << (bits - 1)), codeMax = (1 << (bits - 1)) - 1;
    // Shifts are tried from finest to coarsest. Example, 4-bit with residuals up to 100: shift 8
    // gives step 16, and 7 * 16 = 112 covers 100. Shift 0 is the fallback when even step 2,048 is
    // too small.
    for (int shift = maxShift; shift > 0; --shift) {
        const int step = 1 << (maxShift - shift);
        if (highest <= codeMax * step && lowest >= codeMin * step) {
            return unsigned(shift);
        }
    }
    return 0;
}

// Encodes the unit with one filter and shift, decoding as it goes exactly as
// the decoder does: s = (code << (16 - bits) >> shift) + prediction, clamped.
XaEncoder::EncodedUnit XaEncoder::trial(const std::array<int, XaFormat::kSamplesPerUnit>& input, History history,
                                        unsigned filter, unsigned shift) const {
    const int bits = format_.eightBit ? 8 : 4;
    const int stepBits = 16 - bits - int(shift);
    // Adding half before the floor-shift rounds to the nearest code. At stepBits 0 the step is 1,
    // so no rounding is needed.
    const int half = stepBits > 0 ? 1 << (stepBits - 1) : 0;
    const int codeMin = -(1 << (bits - 1)), codeMax = (1 << (bits - 1)) - 1;
    EncodedUnit unit;
    unit.parameter = uint8_t(filter << 4 | shift);
    for (unsigned j = 0; j < XaFormat::kSamplesPerUnit; ++j) {
        const int prediction = predict(filter, history.s1, history.s2);
        // Example, 4-bit, stepBits 4, residual 100: (100 + 8) >> 4 = 6. Results outside -8..7
        // clamp to the ends.
        const int code = std::clamp((input[j] - prediction + half) >> stepBits, codeMin, codeMax);
        const int decoded = clamp16(code * (1 << stepBits) + prediction);
        // The error is widened to 64 bits so that its square and the running sum cannot overflow.
        const int64_t error = input[j] - decoded;
        unit.squaredError += error * error;
        unit.codes[j] = code;
        history.s2 = history.s1;
        history.s1 = decoded;
    }
    unit.history = history;
    return unit;
}

// In 8-bit groups, unit u's parameter sits at u, u+4, u+8 and u+12, and sample j at byte 16 + 4j +
// u. In 4-bit groups, units 0-3 use parameter bytes 0-3 and units 4-7 use 8-11, each repeated four
// bytes later.
void XaEncoder::placeUnit(const EncodedUnit& unit, unsigned u, uint8_t* group) const {
    constexpr unsigned kData = 16;
    if (format_.eightBit) {
        for (unsigned copy = 0; copy < 16; copy += 4) {
            group[u + copy] = unit.parameter;
        }
        for (unsigned j = 0; j < XaFormat::kSamplesPerUnit; ++j) {
            group[kData + 4 * j + u] = uint8_t(unit.codes[j]);
        }
        return;
    }
    // Example, u = 5: the parameter goes to bytes 9 and 13. The codes go to the high nibble of
    // byte 18 + 4j, shared with unit 4's low nibble.
    const unsigned parameter = (u & 3) | ((u & 4) << 1);
    group[parameter] = group[parameter + 4] = unit.parameter;
    const unsigned nibbleShift = u & 1 ? 4 : 0;
    for (unsigned j = 0; j < XaFormat::kSamplesPerUnit; ++j) {
        group[kData + 4 * j + u / 2] |= uint8_t((unit.codes[j] & 0x0F) << nibbleShift);
    }
}
