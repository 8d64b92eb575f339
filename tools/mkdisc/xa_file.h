#pragma once

// An XA file: a Form 2 file of interleaved XA audio channels and, for a
// movie, Form 1 video sectors in the slots the audio leaves free.

#include "MovieEncoder.h"
#include "XaFormat.h"
#include "cd_sector.h"

#include <cstdint>
#include <string>
#include <vector>

struct XaFileSpec {
    std::string isoPath;  // upper-case ISO 9660 path, e.g. MOVIES/INTRO.STR
    XaFormat format;
    uint8_t fileNumber = 1;               // subheader file number of every sector
    std::vector<std::string> channelPcm;  // channel n: raw signed 16-bit little-endian PCM at the format's rate
    std::string videoChunks;              // 2,048-byte video sector payloads; empty for none
    std::string movieRgb;                 // raw RGB pictures to encode as video; empty for none
    MovieSpec movie;
};

// One sector of an XA file before it has an address.
struct PlannedSector {
    cd_sector::Subheader subheader;
    std::vector<uint8_t> user;  // Form 1: 2,048 bytes; Form 2: at most 2,324

    cd_sector::RawSector at(uint32_t lba) const;
};

// Lays the file out in cycles of format.interleave() sectors: channel n's
// audio sector k in slot n of cycle k, video sectors (submode data and
// real-time) in order in the other slots, an empty Form 2 sector where
// neither remains. Each channel's last audio sector and the file's last
// sector carry the end-of-file bit. Without audio the video sectors follow
// each other. Bad input throws std::runtime_error naming its cause.
std::vector<PlannedSector> planXaFile(const XaFileSpec& spec);
