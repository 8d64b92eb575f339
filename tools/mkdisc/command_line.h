#pragma once

#include "xa_file.h"

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    std::string sourceDirectory;
    std::string output;
    std::vector<XaFileSpec> xaFiles;
    uint32_t dataFrames = 0;      // 0: as many as the ISO image has sectors
    std::string audioTrackPcm;    // empty: no audio track
    uint32_t pregapFrames = 150;  // silence ahead of the audio track's index 1, held in the image
    uint32_t hunkBytes = 0;       // 0: chdman's default
};

extern const char* const kUsage;

// Parses the arguments; a bad one throws std::runtime_error naming it.
// Sets `helpWanted` (and returns defaults) for -h / --help.
Options parseCommandLine(int argc, char** argv, bool& helpWanted);

// "\MOVIES\intro.str;1" -> "MOVIES/INTRO.STR"; throws when a component is
// not an ISO 9660 level 1 name (directories up to 8 characters, files 8.3,
// of letters, digits and '_'), so that the name genisoimage records is the
// one given.
std::string normalisedIsoPath(const std::string& path);
