#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Deterministic material the tests write into discs and files: the same
// seed always gives the same bytes or samples.
namespace testsupport {

// Bytes of a linear congruential sequence.
std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed);

// Interleaved 16-bit tones: channel c is a sine of its own pitch and loudness.
std::vector<std::int16_t> tones(std::size_t frames, unsigned channels);

// Writes samples as little-endian 16-bit PCM, making the parent directories.
void writePcm(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);

}  // namespace testsupport
