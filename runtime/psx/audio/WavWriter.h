#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "keplin/platform.h"

namespace psx::audio {

// A 16-bit stereo PCM WAV file written as it grows. It grows in a temporary
// beside its path (keplin::platform::PendingFile), whose RIFF and data sizes
// stay 0 until the first syncSizes, which patches them for what has been
// written so far; finishing patches them a last time and renames the whole
// file into place, so the path never shows a part of a capture and a link
// there is replaced, not followed. Destruction finishes it.
class WavWriter {
public:
    static constexpr std::uint32_t kHeaderBytes = 44;
    static constexpr std::uint32_t kBytesPerFrame = 4;

    WavWriter(const std::string& path, std::uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved left, right frames. A write that fails ends the capture:
    // it is reported once and its temporary removed.
    void append(const std::int16_t* frames, unsigned count);
    void syncSizes();
    // Puts the capture in place; false when it could not be, with the
    // cause in the log and in `error`. Nothing is written afterwards.
    bool finish(std::string& error);

    bool isOpen() const { return file_.has_value(); }
    const std::string& path() const { return path_; }
    std::uint32_t rate() const { return rate_; }
    // PCM bytes written.
    std::uint32_t total() const { return total_; }
    // Why the capture could not be made or went on no further; empty while it runs.
    const std::string& failure() const { return failure_; }

private:
    bool write(std::string_view bytes);
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    void stop(std::string cause);

    std::string failure_;
    std::optional<keplin::platform::PendingFile> file_;
    std::string path_;
    std::uint32_t rate_ = 0;
    std::uint32_t total_ = 0;
};

}  // namespace psx::audio
