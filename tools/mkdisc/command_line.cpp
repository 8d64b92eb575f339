/*
 * Turns argv into Options. A word starting "--" takes the next argument as its value; other words
 * are positional. The per-file options (format, rate, file, pcm, video and movie settings) apply
 * to the most recent --xa entry, so --xa must come before them. Numbers are range-checked and XA
 * paths are put in ISO 9660 level 1 form. After the loop, cross-checks reject missing positionals,
 * video given both ways, and a pregap without an audio track. kUsage holds the help text.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <stdexcept>

#include <fmt/core.h>

// The cycle lengths quoted equal XaFormat::interleave(). For stereo4 at 37,800 Hz, 150 * 2,016 /
// 37,800 = 8.
const char* const kUsage = R"(usage: mkdisc [options] SOURCE_DIR OUTPUT.chd

Writes a CHD disc image: track 1 holds an ISO 9660 file system of SOURCE_DIR
as raw Mode 2 sectors; an optional audio track follows.

Data track:
  --data-frames N     pad the data track to N sectors (at least the ISO's)
  --hunk-bytes N      CHD hunk size, a multiple of 2,448 up to 1 MiB
                      (default: chdman's)

XA files (each --xa starts one; the options after it describe it):
  --xa ISO_PATH       a Form 2 file at ISO_PATH, e.g. MOVIES/INTRO.STR
  --format F          mono4 | stereo4 | mono8 | stereo8 (default stereo4)
  --rate R            37800 | 18900 (default 37800)
  --file N            subheader file number, 0-255 (default 1)
  --pcm FILE          add the next channel (0, 1, ...) from raw signed 16-bit
                      little-endian PCM at the file's rate (stereo: L, R)
  --video FILE        interleave video sectors: FILE holds 2,048-byte
                      sector payloads (movie chunks) in order
  --movie-rgb FILE    interleave video encoded from FILE: whole pictures of
                      raw 24-bit RGB, frames numbered from 1
  --movie-size WxH    the pictures' size (default 320x240)
  --movie-coding C    dc (each block its DC code alone) | ac | ac63 (ac with
                      every block coded up to coefficient 63) (default dc)
  --movie-qscale N    quantiser scale of the ac coding, 1-63 (default 2)
  The file plays in cycles of 150 x (frames per sector) / rate sectors
  (mono4 16, stereo4 8, mono8 8, stereo8 4; twice that at 18900): channel n
  takes slot n of each cycle, video the other slots in order, and an empty
  Form 2 sector fills a slot neither needs.

Audio track:
  --audio-track FILE  raw 16-bit little-endian stereo 44,100 Hz PCM as track 2
  --pregap N          frames of silence ahead of its index 1, held in the
                      image (default 150)
)";

namespace {

constexpr uint32_t kMaxHunkBytes = 1024 * 1024;
// Hunk sizes are checked as multiples of this frame size.
constexpr uint32_t kFrameBytes = 2448;

// Parses into 64 bits, so values too big for uint32 fail the range check instead of wrapping.
// from_chars rejects a sign, spaces, empty text and trailing text, so "12abc" and "-1" both throw.
uint32_t parseNumber(const std::string& option, const std::string& text, uint32_t low, uint32_t high) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw std::runtime_error(
            fmt::format("{} takes a whole number from {} to {}, not '{}'", option, low, high, text));
    }
    return uint32_t(value);
}

// Only stereo and eightBit change; halfRate is kept from the spec, so --rate and --format may come
// in either order.
XaFormat parseFormat(const std::string& text, XaFormat format) {
    if (text == "mono4" || text == "stereo4" || text == "mono8" || text == "stereo8") {
        format.stereo = text.starts_with("stereo");
        format.eightBit = text.ends_with('8');
        return format;
    }
    throw std::runtime_error(fmt::format("--format takes mono4, stereo4, mono8 or stereo8, not '{}'", text));
}

// The cast keeps the ctype calls defined for bytes above 127. Lowercase is rejected here but
// uppercased earlier by normalisedIsoPath.
bool isNameCharacter(char c) {
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
}

// Only a file name is split, at its first dot. A directory with a dot fails because '.' is not a
// name character. Examples: "INTRO.STR" passes; "A.B.C" fails (extension "B.C"); ".STR" fails
// (empty stem); "README." passes with an empty extension.
bool isLevelOneName(const std::string& name, bool isFile) {
    const size_t dot = isFile ? name.find('.') : std::string::npos;
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    return !stem.empty() && stem.size() <= 8 && extension.size() <= 3 &&
           std::all_of(stem.begin(), stem.end(), isNameCharacter) &&
           std::all_of(extension.begin(), extension.end(), isNameCharacter);
}

// Splits at the first lowercase 'x', as in "320x240"; each side must be 16-1024. An uppercase 'X'
// is not accepted.
MovieSpec parseMovieSize(const std::string& text, MovieSpec movie) {
    const size_t cross = text.find('x');
    if (cross == std::string::npos) {
        throw std::runtime_error(fmt::format("--movie-size takes WIDTHxHEIGHT, not '{}'", text));
    }
    movie.width = parseNumber("--movie-size width", text.substr(0, cross), 16, 1024);
    movie.height = parseNumber("--movie-size height", text.substr(cross + 1), 16, 1024);
    return movie;
}

}  // namespace

// Steps: backslashes become slashes, leading slashes go, a trailing ";1" is dropped, everything is
// uppercased, and the rest is split on '/'. Example: "\MOVIES\intro.str;1" gives the components
// MOVIES and INTRO.STR.
std::string normalisedIsoPath(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    text.erase(0, text.find_first_not_of('/'));
    if (text.ends_with(";1")) {
        text.resize(text.size() - 2);
    }
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });

    std::vector<std::string> components;
    // Looping while start <= size yields a final component even when it is empty. An empty path, a
    // trailing slash or a doubled slash therefore yields an empty component, which fails the name
    // check.
    for (size_t start = 0; start <= text.size();) {
        const size_t slash = std::min(text.find('/', start), text.size());
        components.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    // The path may have at most eight components.
    bool valid = components.size() <= 8;
    for (size_t i = 0; i < components.size(); ++i) {
        valid = valid && isLevelOneName(components[i], i + 1 == components.size());
    }
    if (!valid) {
        throw std::runtime_error(fmt::format(
            "XA path '{}' is not an ISO 9660 level 1 path (at most 8 levels; directories of up to 8 and files of "
            "8.3 letters, digits and '_')",
            path));
    }
    return text;
}

// -h or --help stops parsing and returns default Options. An earlier bad option has already thrown
// by then.
Options parseCommandLine(int argc, char** argv, bool& helpWanted) {
    Options options;
    std::vector<std::string> positional;
    std::optional<uint32_t> pregap;
    helpWanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            helpWanted = true;
            return {};
        }
        if (!option.starts_with("--")) {
            positional.push_back(option);
            continue;
        }
        // Every "--" option takes a value, so an option given last with nothing after it throws
        // here.
        if (i + 1 >= argc) {
            throw std::runtime_error(fmt::format("{} needs a value", option));
        }
        const std::string value = argv[++i];
        // The lambda is called only by per-file options, so a global option before any --xa does
        // not throw.
        const auto xaFile = [&]() -> XaFileSpec& {
            if (options.xaFiles.empty()) {
                throw std::runtime_error(fmt::format("{} describes an XA file: give --xa ISO_PATH before it", option));
            }
            return options.xaFiles.back();
        };

        if (option == "--data-frames") {
            // Zero is excluded here because 0 in Options means "as many as the ISO has".
            options.dataFrames = parseNumber(option, value, 1, cd_sector::kLastAddressableLba + 1);
        } else if (option == "--hunk-bytes") {
            options.hunkBytes = parseNumber(option, value, kFrameBytes, kMaxHunkBytes);
            if (options.hunkBytes % kFrameBytes != 0) {
                throw std::runtime_error(fmt::format("--hunk-bytes {} is not a multiple of 2,448", value));
            }
        } else if (option == "--audio-track") {
            options.audioTrackPcm = value;
        } else if (option == "--pregap") {
            // Held as optional so that an explicit --pregap without --audio-track can be rejected
            // even when it equals the default.
            pregap = parseNumber(option, value, 0, cd_sector::kLastAddressableLba);
        } else if (option == "--xa") {
            XaFileSpec spec;
            // Duplicates are compared after normalisation, so "\movies\a.str;1" and "MOVIES/A.STR"
            // clash.
            spec.isoPath = normalisedIsoPath(value);
            for (const XaFileSpec& other : options.xaFiles) {
                if (other.isoPath == spec.isoPath) {
                    throw std::runtime_error(fmt::format("--xa {} is given twice", spec.isoPath));
                }
            }
            options.xaFiles.push_back(spec);
        } else if (option == "--format") {
            xaFile().format = parseFormat(value, xaFile().format);
        } else if (option == "--rate") {
            if (value != "18900" && value != "37800") {
                throw std::runtime_error(fmt::format("--rate takes 37800 or 18900, not '{}'", value));
            }
            xaFile().format.halfRate = value == "18900";
        } else if (option == "--file") {
            xaFile().fileNumber = uint8_t(parseNumber(option, value, 0, 255));
        } else if (option == "--pcm") {
            xaFile().channelPcm.push_back(value);
        } else if (option == "--video") {
            if (!xaFile().videoChunks.empty()) {
                throw std::runtime_error(fmt::format("--video is given twice for {}", xaFile().isoPath));
            }
            xaFile().videoChunks = value;
        } else if (option == "--movie-rgb") {
            if (!xaFile().movieRgb.empty()) {
                throw std::runtime_error(fmt::format("--movie-rgb is given twice for {}", xaFile().isoPath));
            }
            xaFile().movieRgb = value;
        } else if (option == "--movie-size") {
            xaFile().movie = parseMovieSize(value, xaFile().movie);
        } else if (option == "--movie-coding") {
            if (value != "dc" && value != "ac" && value != "ac63") {
                throw std::runtime_error(fmt::format("--movie-coding takes dc, ac or ac63, not '{}'", value));
            }
            // dc sets dcOnly; ac clears both flags; ac63 clears dcOnly and sets
            // endAtLastCoefficient.
            xaFile().movie.dcOnly = value == "dc";
            xaFile().movie.endAtLastCoefficient = value == "ac63";
        } else if (option == "--movie-qscale") {
            xaFile().movie.quantScale = parseNumber(option, value, 1, 63);
        } else {
            throw std::runtime_error(fmt::format("unknown option '{}'", option));
        }
    }
    // Exactly two positionals are needed; a third fails too.
    if (positional.size() != 2) {
        throw std::runtime_error("give a source directory and an output file (see --help)");
    }
    // This is checked after the loop because the two options may come in either order.
    for (const XaFileSpec& spec : options.xaFiles) {
        if (!spec.videoChunks.empty() && !spec.movieRgb.empty()) {
            throw std::runtime_error(fmt::format("{}: give --video or --movie-rgb, not both", spec.isoPath));
        }
    }
    if (pregap && options.audioTrackPcm.empty()) {
        throw std::runtime_error("--pregap describes the audio track: give --audio-track too");
    }
    // The default of 150 stays when --pregap was not given.
    options.pregapFrames = pregap.value_or(options.pregapFrames);
    options.sourceDirectory = positional[0];
    options.output = positional[1];
    return options;
}
