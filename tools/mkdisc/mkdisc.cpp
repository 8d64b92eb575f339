// mkdisc: writes a CHD disc image from a directory of files.
//
//   mkdisc [options] SOURCE_DIR OUTPUT.chd     (mkdisc --help lists the options)
//
// genisoimage makes the ISO 9660 file system; every 2,048-byte sector of it
// becomes a raw Mode 2 Form 1 sector, except the sectors of XA files, which
// are encoded here and put in place of placeholder files of the right size.
// An optional audio track follows with its pregap held in the image; a cue
// sheet describes the tracks and chdman turns them into the CHD. Programs
// run with argument vectors, never through a shell.
#include "cd_sector.h"
#include "command_line.h"
#include "files.h"
#include "iso_image.h"
#include "run_program.h"
#include "xa_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/core.h>

namespace fs = std::filesystem;

namespace {

// Unit of the ISO image, of placeholder sizes and of extents; each ISO sector becomes one frame of
// the data track.
constexpr uint32_t kIsoSectorBytes = 2048;

// Owns a fresh directory under the system's temporary directory for the image, tracks, cue sheet
// and tool log. The destructor deletes it with its contents, also when makeDisc throws; copying is
// deleted so only one object ever removes it.
class WorkDirectory {
public:
    WorkDirectory() {
        // mkdtemp replaces the trailing XXXXXX in place, so `pattern` holds the created name
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "mkdisc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error(fmt::format("cannot make a work directory {}: {}", pattern, std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~WorkDirectory() {
        // Removal errors are dropped; a throwing destructor during unwinding would end the
        // program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    // Only forms a path inside the directory; nothing is created.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// An XA file on its way through makeDisc: its spec, the sectors planXaFile laid out, and the
// extent makeIsoImage finds for its placeholder.
struct XaFileOnDisc {
    const XaFileSpec* spec = nullptr;
    std::vector<PlannedSector> sectors;
    IsoExtent extent;
};

// genisoimage reads '=' as the graft-point separator and '\' as its escape.
std::string graftEscaped(const std::string& path) {
    // For example a=b becomes a\=b and x\y becomes x\\y, so no character of the path is taken as
    // the separator.
    std::string escaped;
    for (char c : path) {
        if (c == '=' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Runs genisoimage with the source directory as the disc root plus one graft point per XA file,
// mapping its ISO path to a zero-filled placeholder of exactly its sector count. The file system
// thereby reserves the extent the XA sectors later take. Returns the image with dates cleared and
// fills in every XaFileOnDisc's extent.
std::vector<uint8_t> makeIsoImage(const Options& options, std::vector<XaFileOnDisc>& xaFiles,
                                  const WorkDirectory& work) {
    const std::string image = work.file("image.iso");
    std::vector<std::string> arguments = {"genisoimage", "-quiet",  "-input-charset",
                                          "utf-8",       "-no-pad", "-graft-points",
                                          "-o",          image,     "/=" + graftEscaped(options.sourceDirectory)};
    for (size_t i = 0; i < xaFiles.size(); ++i) {
        const std::string placeholder = work.file(fmt::format("xa-{}.placeholder", i));
        // The temporary stream creates the empty file and closes at the end of the statement;
        // resize_file then extends it with zeros, e.g. 10 planned sectors give 20,480 bytes.
        std::ofstream{placeholder, std::ios::binary};
        fs::resize_file(placeholder, uintmax_t(xaFiles[i].sectors.size()) * kIsoSectorBytes);
        arguments.push_back(xaFiles[i].spec->isoPath + "=" + graftEscaped(placeholder));
    }
    runProgram(arguments, work.file("tools.log"));

    std::vector<uint8_t> bytes = readWholeFile(image);
    // The data track is built from whole 2,048-byte sectors, so a partial sector at the end would
    // be dropped.
    if (bytes.size() % kIsoSectorBytes != 0) {
        throw std::runtime_error(fmt::format("genisoimage wrote {} bytes, not whole sectors", bytes.size()));
    }
    clearIsoDates(bytes);
    for (XaFileOnDisc& file : xaFiles) {
        const auto extent = findIsoFile(bytes, file.spec->isoPath);
        // The placeholder must be found at exactly its planned size and lie wholly inside the
        // image, or writeDataTrack would put XA sectors over other data or past the end. An extent
        // at LBA 30 holding 10 sectors needs an image of at least 40 sectors.
        if (!extent || extent->bytes != file.sectors.size() * kIsoSectorBytes ||
            uint64_t(extent->lba) + file.sectors.size() > bytes.size() / kIsoSectorBytes) {
            throw std::runtime_error(
                fmt::format("{} is not where genisoimage was asked to put it", file.spec->isoPath));
        }
        file.extent = *extent;
    }
    return bytes;
}

// Writes frames to a track file and counts them: each put is one frame, so callers pass exactly
// one frame per call. A failed write leaves the stream failed, so close reports it; close returns
// the count, which is the track's length.
class TrackFile {
public:
    explicit TrackFile(const std::string& path) : path_(path), file_(path, std::ios::binary | std::ios::trunc) {}

    void put(std::span<const uint8_t> bytes) {
        file_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ++frames_;
    }
    uint32_t close() {
        if (!file_.flush()) {
            throw std::runtime_error(path_ + ": cannot write");
        }
        return frames_;
    }

private:
    std::string path_;
    std::ofstream file_;
    uint32_t frames_ = 0;
};

// Each frame inside an XA file's extent gets that file's planned sector, each other frame within
// the image gets its ISO sector as Form 1 user data, and frames past the image get zero-filled
// Form 1 sectors. Returns the frame count, which makeDisc uses as the audio track's first LBA.
uint32_t writeDataTrack(const Options& options, const std::vector<uint8_t>& iso,
                        const std::vector<XaFileOnDisc>& xaFiles, const std::string& path) {
    const uint32_t isoSectors = uint32_t(iso.size() / kIsoSectorBytes);
    if (options.dataFrames != 0 && options.dataFrames < isoSectors) {
        throw std::runtime_error(fmt::format("--data-frames {} is fewer than the {} sectors of the ISO image",
                                             options.dataFrames, isoSectors));
    }
    // An image of 300 sectors with dataFrames 0 gives 300 frames; with dataFrames 450 the last 150
    // frames are zero sectors.
    const uint32_t frames = std::max(options.dataFrames, isoSectors);
    // kLastAddressableLba + 1 counts the addresses from 0 to the last one.
    if (frames > cd_sector::kLastAddressableLba + 1) {
        throw std::runtime_error(fmt::format("the data track of {} sectors does not fit a disc", frames));
    }

    // One subheader serves every ISO and padding sector: file and channel 0, data submode, coding
    // 0.
    const cd_sector::Subheader data{0, 0, cd_sector::kData, 0};
    const std::array<uint8_t, kIsoSectorBytes> zeros{};
    // The fixed-extent span is the type form1 takes; callers pass only lba below isoSectors.
    const auto isoSector = [&](uint32_t lba) {
        return std::span<const uint8_t, kIsoSectorBytes>(&iso[size_t(lba) * kIsoSectorBytes], kIsoSectorBytes);
    };
    TrackFile track(path);
    for (uint32_t lba = 0; lba < frames; ++lba) {
        // The unsigned subtraction runs only once lba is at or past the extent's start; an extent
        // at 30 with 10 sectors covers frames 30 to 39, and frame 35 takes planned sector 5.
        const auto xa = std::find_if(xaFiles.begin(), xaFiles.end(), [&](const XaFileOnDisc& file) {
            return lba >= file.extent.lba && lba - file.extent.lba < file.sectors.size();
        });
        if (xa != xaFiles.end()) {
            // The planned sector gets its address only here: at(lba) builds the raw frame for that
            // LBA.
            track.put(xa->sectors[lba - xa->extent.lba].at(lba));
        } else if (lba < isoSectors) {
            track.put(cd_sector::form1(lba, data, isoSector(lba)));
        } else {
            track.put(cd_sector::form1(lba, data, zeros));
        }
    }
    return track.close();
}

// Audio frames as a cue sheet's BINARY file holds them: 16-bit little-endian
// stereo, the last frame padded with silence.
uint32_t writeAudioTrack(const Options& options, uint32_t firstLba, const std::string& path) {
    std::vector<uint8_t> pcm = readWholeFile(options.audioTrackPcm);
    // Four bytes make one stereo frame of two 16-bit samples.
    if (pcm.empty() || pcm.size() % 4 != 0) {
        throw std::runtime_error(fmt::format("{}: {} bytes is not a whole, non-zero number of stereo 16-bit frames",
                                             options.audioTrackPcm, pcm.size()));
    }
    // Rounds up to whole raw frames: with 2,352-byte frames, 5,000 bytes make 3 frames, the last
    // padded by 2,056 zero bytes.
    const size_t audioFrames = (pcm.size() + cd_sector::kRawBytes - 1) / cd_sector::kRawBytes;
    // Pregap frames count too, since they are stored in audio.bin ahead of the audio and follow
    // the data track in the address space.
    if (firstLba + options.pregapFrames + audioFrames > cd_sector::kLastAddressableLba + 1) {
        throw std::runtime_error(fmt::format("the audio track of {} frames does not fit the disc", audioFrames));
    }
    pcm.resize(audioFrames * cd_sector::kRawBytes, 0);

    const std::array<uint8_t, cd_sector::kRawBytes> silence{};
    TrackFile track(path);
    // The pregap is stored as silent frames in the file, so the cue sheet's INDEX 00 points at
    // real data.
    for (uint32_t i = 0; i < options.pregapFrames; ++i) {
        track.put(silence);
    }
    for (size_t i = 0; i < audioFrames; ++i) {
        track.put(std::span(pcm).subspan(i * cd_sector::kRawBytes, cd_sector::kRawBytes));
    }
    return track.close();
}

// Minutes:seconds:frames at 75 frames a second; 150 frames give 00:02:00, 4,500 give 01:00:00.
std::string msf(uint32_t frames) {
    return fmt::format("{:02}:{:02}:{:02}", frames / (60 * 75), frames / 75 % 60, frames % 75);
}

// Index times count from the start of their own FILE, so the data track and any pregap start at
// 00:00:00 and the audio after pregapFrames; a 150-frame pregap gives INDEX 00 00:00:00 and INDEX
// 01 00:02:00.
void writeCueSheet(const Options& options, const std::string& path) {
    std::string cue = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    if (!options.audioTrackPcm.empty()) {
        cue += "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n";
        // Without a pregap INDEX 00 would fall on INDEX 01, so it is left out.
        if (options.pregapFrames > 0) {
            cue += "    INDEX 00 00:00:00\n";
        }
        cue += "    INDEX 01 " + msf(options.pregapFrames) + "\n";
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << cue;
    if (!file.flush()) {
        throw std::runtime_error(path + ": cannot write");
    }
}

std::string upperCase(std::string text) {
    // The cast keeps bytes above 127 from reaching std::toupper as negative values, which it does
    // not accept.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Whether the source directory already has an entry that genisoimage would
// record under the XA file's ISO path.
bool sourceHolds(const fs::path& source, const std::string& isoPath) {
    // ISO paths are upper case, so each real name is upper-cased before comparing. For
    // MOVIES/INTRO.STR it looks for a subdirectory named MOVIES in any case, then for any entry
    // named INTRO.STR in it; a missing directory on the way means no clash.
    fs::path directory = source;
    size_t start = 0;
    for (size_t slash; (slash = isoPath.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string name = isoPath.substr(start, slash - start);
        const auto sub = std::find_if(fs::directory_iterator(directory), {}, [&](const fs::directory_entry& entry) {
            return entry.is_directory() && upperCase(entry.path().filename().string()) == name;
        });
        if (sub == fs::directory_iterator()) {
            return false;
        }
        directory = sub->path();
    }
    // The last component matches files and directories alike.
    return std::any_of(fs::directory_iterator(directory), {}, [&](const fs::directory_entry& entry) {
        return upperCase(entry.path().filename().string()) == isoPath.substr(start);
    });
}

// Checks the inputs before any work starts: the source must be a directory, no XA path may already
// exist in it since its placeholder is grafted there, the output's directory must exist and the
// output must not be a directory.
void checkPaths(const Options& options) {
    if (!fs::is_directory(options.sourceDirectory)) {
        throw std::runtime_error(fmt::format("{}: not a directory", options.sourceDirectory));
    }
    for (const XaFileSpec& spec : options.xaFiles) {
        if (sourceHolds(options.sourceDirectory, spec.isoPath)) {
            throw std::runtime_error(fmt::format("{} already holds {}; an XA file cannot replace it",
                                                 options.sourceDirectory, spec.isoPath));
        }
    }
    // Made absolute first, so a bare name like out.chd has the current directory as parent instead
    // of an empty path.
    const fs::path outputDirectory = fs::absolute(options.output).parent_path();
    if (!fs::is_directory(outputDirectory)) {
        throw std::runtime_error(fmt::format("{}: its directory does not exist", options.output));
    }
    if (fs::is_directory(options.output)) {
        throw std::runtime_error(fmt::format("{}: is a directory", options.output));
    }
}

// The image is only written once chdman reads it back: every hunk through
// the map, against the checksums the image holds.
void createChd(const Options& options, const WorkDirectory& work, const std::string& path,
               const std::vector<std::string>& compression) {
    // -f lets chdman overwrite an existing output, which the retry in writeChd meets after a
    // failed first attempt.
    std::vector<std::string> arguments = {"chdman", "createcd", "-i", work.file("disc.cue"), "-o", path, "-f"};
    arguments.insert(arguments.end(), compression.begin(), compression.end());
    // Zero leaves the hunk size to chdman.
    if (options.hunkBytes != 0) {
        arguments.insert(arguments.end(), {"-hs", std::to_string(options.hunkBytes)});
    }
    runProgram(arguments, work.file("tools.log"));
    runProgram({"chdman", "verify", "-i", path}, work.file("tools.log"));
}

// chdman compresses some discs of a few dozen frames into an image whose hunk
// map it cannot read back itself (the map's last bits disagree with its
// checksum), or stops with a compression error. Stored uncompressed, the same
// disc reads back, and the discs it befalls are too small for the room to matter.
void writeChd(const Options& options, const WorkDirectory& work, const std::string& path) {
    // Any runtime_error of the first attempt, from createcd or verify, leads to the uncompressed
    // attempt; an error of that one reaches makeDisc.
    try {
        createChd(options, work, path, {});
    } catch (const std::runtime_error&) {
        fmt::print(stderr,
                   "mkdisc: chdman's compressed image of this disc does not read back; "
                   "its hunks are stored uncompressed\n");
        createChd(options, work, path, {"-c", "none"});
    }
}

// Plans every XA file (encoding audio and video) before the work directory exists, then builds the
// ISO, the tracks and the cue sheet, and writes the CHD to OUTPUT.tmp. Only a verified image is
// renamed to OUTPUT, so a failed run leaves an existing OUTPUT untouched.
void makeDisc(const Options& options) {
    checkPaths(options);
    std::vector<XaFileOnDisc> xaFiles;
    for (const XaFileSpec& spec : options.xaFiles) {
        // spec points into options.xaFiles, which outlives xaFiles.
        xaFiles.push_back({&spec, planXaFile(spec), {}});
    }

    // Its destructor removes every intermediate file when makeDisc returns or throws.
    const WorkDirectory work;
    const std::vector<uint8_t> iso = makeIsoImage(options, xaFiles, work);
    const uint32_t dataFrames = writeDataTrack(options, iso, xaFiles, work.file("data.bin"));
    if (!options.audioTrackPcm.empty()) {
        writeAudioTrack(options, dataFrames, work.file("audio.bin"));
    }
    writeCueSheet(options, work.file("disc.cue"));

    // Beside the output, so the rename stays in one directory.
    const std::string temporary = options.output + ".tmp";
    try {
        writeChd(options, work, temporary);
        fs::rename(temporary, options.output);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

// --help prints the usage and exits 0 before anything is read or written; any std::exception is
// printed after "mkdisc: " and exits 1.
int main(int argc, char** argv) {
    try {
        bool helpWanted = false;
        const Options options = parseCommandLine(argc, argv, helpWanted);
        if (helpWanted) {
            fmt::print("{}", kUsage);
            return 0;
        }
        makeDisc(options);
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "mkdisc: {}\n", error.what());
        return 1;
    }
}
