#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "psx/input/PadRecording.h"

namespace psx::input {

// Keeps a recording file up to date frame by frame, so that from the first
// frame on what is on disk is a valid file holding every frame delivered:
// a new segment or run appends its records, and a frame that repeats the
// last mask rewrites the last run's count in place. Every write reaches the
// file before the call returns. The file is written in place on purpose:
// a crash must leave the frames so far, not an old file.
//
// A fault marks the writer failed for good; later frames are dropped and
// the run goes on.
class PadRecordingWriter {
public:
    ~PadRecordingWriter();
    PadRecordingWriter(const PadRecordingWriter&) = delete;
    PadRecordingWriter& operator=(const PadRecordingWriter&) = delete;

    // Truncates the file and writes the header; null with the cause in `error`.
    static std::unique_ptr<PadRecordingWriter> open(const char* path, const CardIdentity& card, std::string& error);

    bool append(PadFrame frame, PadAppend kind);
    // Writes at the end of the file unless failed.
    bool write(std::span<const std::uint8_t> bytes);
    void fail(const char* what);
    bool failed() const { return failed_; }

private:
    PadRecordingWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool rewriteRunCount();

    int fd_;
    std::string path_;
    bool failed_ = false;
    std::uint32_t runFrames_ = 0;
    std::int64_t runCountAt_ = 0;  // file position of the last run's count field
};

}  // namespace psx::input
