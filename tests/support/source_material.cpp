/*
 * Generates repeatable bytes and sine samples from fixed formulas, and writes samples to disk as
 * 16-bit little-endian PCM.
 */
#include "support/source_material.h"

#include <cmath>

#include "support/files.h"

namespace testsupport {

std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        // Each step advances the 32-bit state, which wraps modulo 2^32. The byte is the state's
        // top eight bits, which vary more than its low ones.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

std::vector<std::int16_t> tones(std::size_t frames, unsigned channels) {
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            // Channel 0 has amplitude 12000 and advances 0.031 radians a frame; channel 1 has
            // amplitude 7000 and advances 0.051. Frame 0 is 0 on every channel.
            samples[i * channels + c] = static_cast<std::int16_t>(
                std::lround((12000.0 - 5000.0 * c) * std::sin(static_cast<double>(i) * (0.031 + 0.02 * c))));
        }
    }
    return samples;
}

void writePcm(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t sample : samples) {
        // The low byte goes first: -2 (0xFFFE) becomes FE, then FF.
        bytes.push_back(static_cast<std::uint8_t>(sample));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    writeBytes(path, bytes);
}

}  // namespace testsupport
