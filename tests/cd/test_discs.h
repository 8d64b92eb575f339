#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/log_capture.h"

// The discs the CD tests read, written with the project's disc writer once
// per run of the test binary.
namespace cdtest {

using Bytes = std::vector<std::uint8_t>;

struct Discs {
    std::filesystem::path root;
    // "data", 400 sectors in 4,896-byte hunks (two frames each): SYSTEM.CNF,
    // DATA/LEVEL1.BIN, EMPTY.BIN, the movie \MOVIES\INTRO.STR (mono 4-bit
    // 37,800 Hz audio interleaved with video chunks) and the music files
    // XA/ST8.XA (stereo 8-bit) and XA/ST4.XA (stereo 4-bit, 18,900 Hz).
    std::filesystem::path data;
    // "two-track": a 301-frame data track, then an audio track with a
    // 150-frame pregap held in the image.
    std::filesystem::path twoTrack;
    Bytes systemCnf;
    Bytes level1;
    Bytes cdda;  // the audio track's samples, little-endian
};

const Discs& discs();

// BIG.BIN of exactly 2 MiB and HUGE.BIN of one byte more, written only for
// the tests that read them.
struct BigDisc {
    std::filesystem::path image;
    Bytes big;
};

const BigDisc& bigDisc();

// An uncompressed copy of the disc, which the image tool can change in place.
std::filesystem::path uncompressedCopy(const std::filesystem::path& disc, const std::string& name);

// A copy of the disc with its first track's metadata replaced by `text`,
// stored as given (no NUL added), or removed when `text` is null.
std::filesystem::path withTrackMetadata(const std::filesystem::path& disc, const std::string& name, const char* text);

using testsupport::LogCapture;

}  // namespace cdtest
