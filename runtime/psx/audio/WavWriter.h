#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace psx::audio {

// A 16-bit stereo PCM WAV file written as it grows. Its RIFF and data sizes
// stay 0 until the first syncSizes, which patches them for what has been
// written so far; destruction patches them a last time.
class WavWriter {
public:
    static constexpr std::uint32_t kHeaderBytes = 44;
    static constexpr std::uint32_t kBytesPerFrame = 4;

    WavWriter(const std::string& path, std::uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved left, right frames.
    void append(const std::int16_t* frames, unsigned count);
    void syncSizes();

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    std::uint32_t rate() const { return rate_; }
    // PCM bytes written.
    std::uint32_t total() const { return total_; }

private:
    void writeHeader();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint32_t rate_ = 0;
    std::uint32_t total_ = 0;
};

}  // namespace psx::audio
