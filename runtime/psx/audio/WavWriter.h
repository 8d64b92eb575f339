#pragma once

#include <cstdint>
#include <string>

namespace psx::audio {

// A 16-bit stereo PCM WAV file written at its path as it grows, so that a
// run that ends by a kill or a crash leaves the capture so far: the RIFF and
// data sizes stay 0 until the first syncSizes, which patches them for what
// has been written; the file is a valid WAV after each patch and at the end,
// and a run stopped by SIGINT or SIGTERM patches them for every whole frame
// in the file as it ends.
// The capture is a fresh file: one already at the path, or a link there, is
// replaced, never followed or written through. Destruction finishes it.
class WavWriter {
public:
    static constexpr std::uint32_t kHeaderBytes = 44;
    static constexpr std::uint32_t kBytesPerFrame = 4;

    WavWriter(const std::string& path, std::uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved left, right frames. A write that fails (a full disk) ends
    // the capture: the file keeps the whole frames written, with its sizes
    // patched to them, and the cause is logged once.
    void append(const std::int16_t* frames, unsigned count);
    void syncSizes();
    // Patches the sizes a last time and closes the file; false when the
    // capture could not be made or stopped early, with the cause in `error`.
    bool finish(std::string& error);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    std::uint32_t rate() const { return rate_; }
    // PCM bytes written.
    std::uint32_t total() const { return total_; }
    // Why the capture could not be made or went on no further; empty while it runs.
    const std::string& failure() const { return failure_; }

private:
    bool patchSizes();
    void stop(std::string cause);
    void close();
    double seconds() const;

    int fd_ = -1;
    std::string path_;
    // What messages call the file: a held directory's descriptor, which
    // closes long before the capture ends, put back as the path it was held by.
    std::string name_;
    std::uint32_t rate_ = 0;
    std::uint32_t total_ = 0;
    std::string failure_;
};

}  // namespace psx::audio
