/*
 * Builds CD images with the mkdisc tool and reads them back through libchdr to check them
 * independently: track metadata, sector addresses and subheaders, EDC and ECC recomputed by the
 * test's own bitwise routines, files found by walking ISO 9660 directory records, XA audio decoded
 * by the test's own ADPCM decoder and scored by signal-to-noise ratio, and CD audio placed after
 * the pregap. The two shared discs are built on the first call to discs() and reused by every
 * MkdiscTest, whose SetUp fails each test when either build failed. The remaining tests build
 * their own images in scratch directories: discs of a few dozen frames, a reproducibility check
 * across file times, and refusals of bad options.
 */
#include <gtest/gtest.h>
#include <libchdr/chd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/source_material.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::patternBytes;
using testsupport::runMkdisc;
using testsupport::ScratchDirectory;
using testsupport::tones;
using testsupport::ToolRun;
using testsupport::writeBytes;
using testsupport::writePcm;

// frame() slices hunks at this stride, so hunkbytes must be a whole multiple of it.
constexpr size_t kFrameBytes = 2448;  // raw sector plus subcode, as the CHD stores a frame
// Also one CD audio frame: 588 stereo 16-bit samples.
constexpr size_t kRawBytes = 2352;

// The discs the tests read, written once per run of this binary:
// - "data": one data track with plain files, a movie file (mono 4-bit audio
//   interleaved with video chunks) and a two-channel stereo 8-bit music file;
// - "two-track": a 301-frame data track, then an audio track with a 150-frame
//   pregap, in 4,896-byte hunks.
struct Discs {
    ScratchDirectory root{"mkdisc_discs"};
    Bytes systemCnf = patternBytes(40, 3);
    Bytes level1 = patternBytes(5000, 1);
    Bytes movieChunks;
    // Each mono 4-bit sector holds 4,032 samples, so 9,064 samples fill two sectors and 1,000
    // samples of a third.
    std::vector<int16_t> movieAudio = tones(4032 * 2 + 1000, 1);  // three mono sectors, the last one padded
    // Each stereo 8-bit sector holds 1,008 frames (2,016 samples halved), giving the sector counts
    // in the comment.
    std::vector<std::vector<int16_t>> music = {tones(1008 * 3, 2), tones(1008 * 2 - 300, 2)};  // 3 and 2 sectors
    Bytes cdda = patternBytes(100 * kRawBytes + kRawBytes / 2, 2);  // 101 frames, the last one padded
    fs::path dataChd, twoTrackChd;
    ToolRun dataRun, twoTrackRun;

    Discs() {
        // Twenty 2,048-byte video chunks whose first two bytes read back little-endian as 0x0160
        // in the movie test.
        for (uint16_t chunk = 0; chunk < 20; ++chunk) {
            Bytes payload = patternBytes(2048, 100 + chunk);
            payload[0] = 0x60;
            payload[1] = 0x01;
            movieChunks.insert(movieChunks.end(), payload.begin(), payload.end());
        }
        writeBytes(root / "data" / "SYSTEM.CNF", systemCnf);
        writeBytes(root / "data" / "DATA" / "level1.bin", level1);
        writeBytes(root / "chunks.bin", movieChunks);
        writePcm(root / "movie.pcm", movieAudio);
        writePcm(root / "music0.pcm", music[0]);
        writePcm(root / "music1.pcm", music[1]);
        dataChd = root / "data.chd";
        // Each --format, --rate, --file, --pcm and --video applies to the --xa before it; the
        // second --xa has two --pcm inputs, so it carries channels 0 and 1.
        dataRun = runMkdisc({"--xa",
                             "\\MOVIES\\intro.str;1",
                             "--format",
                             "mono4",
                             "--pcm",
                             (root / "movie.pcm").string(),
                             "--video",
                             (root / "chunks.bin").string(),
                             "--xa",
                             "MUSIC/BGM.XA",
                             "--format",
                             "stereo8",
                             "--rate",
                             "18900",
                             "--file",
                             "2",
                             "--pcm",
                             (root / "music0.pcm").string(),
                             "--pcm",
                             (root / "music1.pcm").string(),
                             (root / "data").string(),
                             dataChd.string()});

        writeBytes(root / "small" / "SYSTEM.CNF", systemCnf);
        writeBytes(root / "cdda.pcm", cdda);
        twoTrackChd = root / "two-track.chd";
        // --data-frames fixes track 1 at 301 frames, which the metadata test reads back exactly;
        // the source directory holds only SYSTEM.CNF.
        twoTrackRun = runMkdisc({"--data-frames", "301", "--audio-track", (root / "cdda.pcm").string(), "--hunk-bytes",
                                 "4896", (root / "small").string(), twoTrackChd.string()});
    }
};

// The function-local static builds both discs on the first call only; each later call returns the
// same instance.
const Discs& discs() {
    static const Discs instance;
    return instance;
}

// ---------------------------------------------------------------------------
// Reading a CHD back through libchdr

class Chd {
public:
    // On failure file_ stays null and isOpen() is false; the other members use file_ unchecked, so
    // callers assert isOpen() first.
    explicit Chd(const fs::path& path) {
        chd_file* file = nullptr;
        if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &file) == CHDERR_NONE) {
            file_.reset(file);
        }
    }

    bool isOpen() const { return file_ != nullptr; }
    const chd_header& header() const { return *chd_get_header(file_.get()); }
    // For example 4,896-byte hunks hold 2 frames.
    uint32_t framesPerHunk() const { return header().hunkbytes / kFrameBytes; }
    // Counts whole hunks, so it can exceed the sum of the tracks' frames.
    uint32_t frameCount() const { return header().totalhunks * framesPerHunk(); }

    // Returns the index-th track's metadata text, or nullopt when there is no such entry; reading
    // at most 255 bytes keeps the zero terminator of text.
    std::optional<std::string> trackMetadata(uint32_t index) const {
        char text[256] = {};
        uint32_t length = 0;
        if (chd_get_metadata(file_.get(), CDROM_TRACK_METADATA2_TAG, index, text, sizeof text - 1, &length, nullptr,
                             nullptr) != CHDERR_NONE) {
            return std::nullopt;
        }
        return std::string(text);
    }

    // Reads the whole hunk holding frame n and copies out its slot: with 2 frames per hunk, frame
    // 301 is the second frame of hunk 150. Returns an empty vector when the read fails.
    Bytes frame(uint32_t n) const {
        Bytes hunk(header().hunkbytes);
        if (chd_read(file_.get(), n / framesPerHunk(), hunk.data()) != CHDERR_NONE) {
            return {};
        }
        const auto at = hunk.begin() + (n % framesPerHunk()) * kFrameBytes;
        return Bytes(at, at + kFrameBytes);
    }

    // A data sector's 2,048 bytes of Form 1 user data.
    Bytes userData(uint32_t lba) const {
        const Bytes raw = frame(lba);
        // Skips 12 sync bytes, 4 header bytes and the 8-byte subheader; an empty frame stays
        // empty.
        return raw.empty() ? raw : Bytes(raw.begin() + 24, raw.begin() + 24 + 2048);
    }

private:
    struct Closer {
        void operator()(chd_file* file) const { chd_close(file); }
    };
    // Closes the file once when the Chd is destroyed; the unique_ptr also makes Chd move-only.
    std::unique_ptr<chd_file, Closer> file_;
};

// Takes the number after "FRAMES:", with stoul stopping at the following space: "...FRAMES:301
// PREGAP:0..." gives 301. Gives 0 when the key is absent.
uint32_t trackFrames(const std::string& metadata) {
    const size_t at = metadata.find("FRAMES:");
    return at == std::string::npos ? 0 : uint32_t(std::stoul(metadata.substr(at + 7)));
}

uint32_t le32(const Bytes& bytes, size_t offset) {
    // The top byte is widened before its shift by 24 so the value never passes through a signed
    // int's sign bit.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

struct IsoFile {
    // Extent start sector and byte length of a file or directory.
    uint32_t lba = 0, bytes = 0;
};

std::string folded(std::string name) {
    // Drops ";version" (a name without ';' stays whole) and upper-cases, so "level1.bin;1" and
    // "LEVEL1.BIN" compare equal.
    name = name.substr(0, name.find(';'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return name;
}

// ISO 9660 lookup over the CHD's own sectors, with either separator and names
// compared without case or version.
std::optional<IsoFile> findFile(const Chd& chd, const std::string& path) {
    // Sector 16 holds the primary volume descriptor, whose type byte is 1.
    const Bytes volume = chd.userData(16);
    if (volume.empty() || volume[0] != 1) {
        return std::nullopt;
    }
    // The root directory record inside the descriptor: its extent sector sits at offset 158 and
    // its length at 166, each the little-endian half of a both-endian field.
    std::optional<IsoFile> entry = IsoFile{le32(volume, 158), le32(volume, 166)};
    std::string component;
    std::istringstream components(path);
    while (entry && std::getline(components, component, '/')) {
        // Leading or doubled slashes give empty components, which are skipped.
        if (component.empty()) {
            continue;
        }
        const IsoFile directory = *entry;
        entry.reset();
        // Walks every sector of the current directory; within a sector a zero record length ends
        // the records, and each record's length byte steps to the next. A record keeps its name
        // length at 32, its name at 33, its extent at 2 and its size at 10.
        for (uint32_t s = 0; !entry && s < (directory.bytes + 2047) / 2048; ++s) {
            const Bytes sector = chd.userData(directory.lba + s);
            for (size_t at = 0; !entry && at < 2048 && sector[at] != 0; at += sector[at]) {
                const std::string name(sector.begin() + at + 33, sector.begin() + at + 33 + sector[at + 32]);
                if (folded(name) == folded(component)) {
                    entry = IsoFile{le32(sector, at + 2), le32(sector, at + 10)};
                }
            }
        }
    }
    // nullopt when any component is missing, otherwise the record of the last component.
    return entry;
}

Bytes readFileBytes(const Chd& chd, const IsoFile& file) {
    Bytes bytes;
    // Appends whole 2,048-byte sectors until the length is covered, then cuts the tail: 5,000
    // bytes read 3 sectors (6,144 bytes) and keep 5,000.
    for (uint32_t s = 0; bytes.size() < file.bytes; ++s) {
        const Bytes data = chd.userData(file.lba + s);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    bytes.resize(file.bytes);
    return bytes;
}

// ---------------------------------------------------------------------------
// Independent checks of the sector codes: a bit-serial EDC and the syndromes
// of the Reed-Solomon product code computed with a shift-and-add field
// multiply, sharing nothing with the tool's table-driven encoder.

uint32_t edcBitwise(const uint8_t* bytes, size_t count) {
    // Reflected CRC one bit at a time, starting from 0 with no final inversion.
    uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 1 ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
        }
    }
    return crc;
}

// Shift-and-add multiply in GF(256): x holds a times 2^i, reduced by 0x11D at the top of each pass
// once it reaches bit 8, and is XORed into product when bit i of b is set.
uint8_t gfMultiply(uint8_t a, uint8_t b) {
    unsigned product = 0, x = a;
    for (; b; b >>= 1, x <<= 1) {
        if (x & 0x100) {
            x ^= 0x11D;
        }
        if (b & 1) {
            product ^= x;
        }
    }
    return uint8_t(product);
}

// Every codeword c_0..c_(n-1) of P (86 columns of 26 bytes) and Q (52
// diagonals of 45 bytes) must give sum c_k = 0 and sum c_k alpha^(n-1-k) = 0,
// with the Mode 2 header taken as zero.
bool eccHolds(Bytes sector) {
    // The sector is taken by value, so zeroing the header bytes leaves the caller's copy
    // untouched; area spans bytes 12 to 2351.
    std::fill_n(sector.begin() + 12, 4, 0);
    const uint8_t* area = sector.data() + 12;
    // sum is the plain XOR syndrome; weighted is computed by Horner's rule, multiplying by alpha =
    // 2 before adding each byte, which gives sum c_k alpha^(n-1-k).
    const auto syndromesZero = [&](auto position, size_t length) {
        uint8_t sum = 0, weighted = 0;
        for (size_t k = 0; k < length; ++k) {
            sum ^= area[position(k)];
            weighted = gfMultiply(weighted, 2) ^ area[position(k)];
        }
        return sum == 0 && weighted == 0;
    };
    for (size_t m = 0; m < 86; ++m) {
        // P codeword m is column m: bytes m, m + 86, ... m + 86 * 25, all below 2,236.
        if (!syndromesZero([m](size_t k) { return m + 86 * k; }, 26)) {
            return false;
        }
    }
    for (size_t m = 0; m < 52; ++m) {
        const auto q = [m](size_t k) {
            // Q codeword m takes 43 bytes stepping 88 modulo 2,236 from (m / 2) * 86 + m % 2, then
            // its two parity bytes at 2,236 + m and 2,288 + m; m = 0 gives 0, 88, 176, ... then
            // 2,236 and 2,288.
            return k < 43 ? ((m / 2) * 86 + m % 2 + 88 * k) % 2236 : 2236 + m + (k - 43) * 52;
        };
        if (!syndromesZero(q, 45)) {
            return false;
        }
    }
    return true;
}

// Two decimal digits as nibbles: 59 gives 0x59.
uint8_t bcd(unsigned value) { return uint8_t((value / 10) << 4 | value % 10); }

// ---------------------------------------------------------------------------
// An XA ADPCM decoder of the test's own, to hear what the encoder wrote.

struct XaChannelState {
    // The last two decoded samples of one channel, carried from sector to sector.
    int s1 = 0, s2 = 0;
};

// Decodes the 18 sound groups of 128 bytes after the 24-byte header, each group holding 8 four-bit
// or 4 eight-bit units of 28 samples, and appends 4,032 or 2,016 samples. An ASSERT failure
// returns from this function alone, leaving out resized but partly filled.
void decodeXaSector(const Bytes& raw, bool stereo, bool eightBit, std::array<XaChannelState, 2>& state,
                    std::vector<int16_t>& out) {
    // Prediction coefficient pairs in 64ths, applied through the >> 6.
    static constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    const unsigned units = eightBit ? 4 : 8;
    const size_t base = out.size();
    out.resize(base + 18 * units * 28);
    for (unsigned g = 0; g < 18; ++g) {
        const uint8_t* group = raw.data() + 24 + g * 128;
        for (unsigned u = 0; u < units; ++u) {
            // Parameter byte of unit u: eight-bit units use bytes 0 to 3; four-bit units map 0 to
            // 3 onto bytes 0 to 3 and 4 to 7 onto bytes 8 to 11 (u = 5 gives 1 | 8 = 9), each with
            // a copy 4 bytes on.
            const unsigned at = eightBit ? u : (u & 3) | ((u & 4) << 1);
            ASSERT_EQ(group[at], group[at + 4]) << "parameter byte and its copy";
            // Low nibble is the shift, high nibble the filter, which must stay within the five
            // rows of kFilters.
            const int shift = group[at] & 0x0F, filter = group[at] >> 4;
            ASSERT_LE(filter, 4);
            // In stereo even units feed the left state and odd units the right.
            XaChannelState& channel = state[stereo ? u & 1 : 0];
            for (unsigned j = 0; j < 28; ++j) {
                // Puts the code in the top bits of a 16-bit value so >> shift scales it with its
                // sign; four-bit data reads byte 16 + 4j + u/2, low nibble for even units and high
                // nibble for odd.
                const int16_t code = eightBit ? int16_t(group[16 + 4 * j + u] << 8)
                                              : int16_t(((group[16 + 4 * j + u / 2] >> (u & 1 ? 4 : 0)) & 0x0F) << 12);
                const int prediction = (kFilters[filter][0] * channel.s1 + kFilters[filter][1] * channel.s2) >> 6;
                const int s = std::clamp((code >> shift) + prediction, -32768, 32767);
                channel.s2 = channel.s1;
                channel.s1 = s;
                // Mono lays units end to end; stereo interleaves each pair of units sample by
                // sample, so group 0, unit 3, sample 0 lands at (1 * 28 + 0) * 2 + 1 = 57.
                const size_t index = stereo ? ((g * units + u) / 2 * 28 + j) * 2 + (u & 1) : (g * units + u) * 28 + j;
                out[base + index] = int16_t(s);
            }
        }
    }
}

// Compares only the source's length, since the decoded tail is padding; a noise floor of 1 keeps
// an exact match finite.
double signalToNoiseDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += double(source[i] - decoded[i]) * (source[i] - decoded[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// ---------------------------------------------------------------------------

class MkdiscTest : public testing::Test {
protected:
    // Stops every fixture test early when either shared disc failed to build, printing the tool's
    // output.
    void SetUp() override {
        ASSERT_EQ(discs().dataRun.status, 0) << discs().dataRun.output;
        ASSERT_EQ(discs().twoTrackRun.status, 0) << discs().twoTrackRun.output;
    }
};

TEST_F(MkdiscTest, ImagesOpenWithTheirCdTrackMetadata) {
    const Chd data(discs().dataChd);
    ASSERT_TRUE(data.isOpen());
    const auto track1 = data.trackMetadata(0);
    ASSERT_TRUE(track1);
    // rfind with position 0 tests for a prefix, so the frame count is left open.
    EXPECT_EQ(track1->rfind("TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:", 0), 0u) << *track1;
    EXPECT_FALSE(data.trackMetadata(1)) << "one track only";
    EXPECT_EQ(data.header().hunkbytes % kFrameBytes, 0u);

    const Chd twoTrack(discs().twoTrackChd);
    ASSERT_TRUE(twoTrack.isOpen());
    EXPECT_EQ(twoTrack.header().hunkbytes, 4896u);
    EXPECT_EQ(twoTrack.trackMetadata(0).value_or(""),
              "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:301 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0");
    EXPECT_EQ(twoTrack.trackMetadata(1).value_or(""),
              "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:251 PREGAP:150 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0")
        << "101 audio frames after a pregap of 150 held in the image";
    EXPECT_FALSE(twoTrack.trackMetadata(2));
}

TEST_F(MkdiscTest, EveryDataTrackSectorCarriesItsAddressSubheaderAndCodes) {
    for (const fs::path& path : {discs().dataChd, discs().twoTrackChd}) {
        const Chd chd(path);
        ASSERT_TRUE(chd.isOpen());
        // The data track's frame count; more than 16 frames are needed for the volume descriptor
        // sector.
        const uint32_t frames = trackFrames(chd.trackMetadata(0).value_or(""));
        ASSERT_GT(frames, 16u);
        unsigned form2Sectors = 0;
        for (uint32_t lba = 0; lba < frames; ++lba) {
            SCOPED_TRACE(testing::Message() << path.filename() << " LBA " << lba);
            const Bytes raw = chd.frame(lba);
            ASSERT_EQ(raw.size(), kFrameBytes);
            const Bytes sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            ASSERT_TRUE(std::equal(sync.begin(), sync.end(), raw.begin()));
            // Addresses count from a 150-frame lead: LBA 300 is 450, which is 00:06:00, with 4,500
            // frames a minute and 75 a second.
            const unsigned absolute = lba + 150;
            ASSERT_EQ(raw[12], bcd(absolute / 4500));
            ASSERT_EQ(raw[13], bcd(absolute / 75 % 60));
            ASSERT_EQ(raw[14], bcd(absolute % 75));
            ASSERT_EQ(raw[15], 2) << "mode 2";
            // Bytes 16 to 19 of the subheader repeat at 20 to 23.
            ASSERT_TRUE(std::equal(raw.begin() + 16, raw.begin() + 20, raw.begin() + 20)) << "subheader copy";
            if (raw[18] & 0x20) {
                ++form2Sectors;
                // Form 2 EDC covers the 8-byte subheader and 2,324 data bytes and sits at 2,348;
                // Form 1 EDC covers the subheader and 2,048 bytes and sits at 2,072.
                ASSERT_EQ(le32(raw, 2348), edcBitwise(&raw[16], 2332)) << "Form 2 EDC";
            } else {
                ASSERT_EQ(le32(raw, 2072), edcBitwise(&raw[16], 2056)) << "Form 1 EDC";
                ASSERT_TRUE(eccHolds(Bytes(raw.begin(), raw.begin() + kRawBytes))) << "Form 1 ECC";
            }
        }
        if (path == discs().dataChd) {
            EXPECT_GT(form2Sectors, 0u) << "the XA files are Form 2";
        }
    }

    const Chd chd(discs().dataChd);
    const Bytes volume = chd.frame(16);
    EXPECT_EQ(Bytes(volume.begin() + 16, volume.begin() + 24), (Bytes{0, 0, 0x08, 0, 0, 0, 0x08, 0}))
        << "data subheader";
    // The volume descriptor's identifier sits after its type byte at user data offset 1, which is
    // raw byte 25.
    EXPECT_EQ(std::string(volume.begin() + 25, volume.begin() + 30), "CD001");
    Bytes damaged(volume.begin(), volume.begin() + kRawBytes);
    // One flipped bit inside the protected area must break a codeword.
    damaged[1000] ^= 0x10;
    EXPECT_FALSE(eccHolds(damaged)) << "the ECC check sees a damaged byte";
}

TEST_F(MkdiscTest, FilesReadBackByIsoPath) {
    const Chd chd(discs().dataChd);
    ASSERT_TRUE(chd.isOpen());
    const auto systemCnf = findFile(chd, "SYSTEM.CNF;1");
    ASSERT_TRUE(systemCnf);
    EXPECT_EQ(readFileBytes(chd, *systemCnf), discs().systemCnf);
    const auto level1 = findFile(chd, "DATA/LEVEL1.BIN");
    ASSERT_TRUE(level1) << "lower-case source names are recorded in upper case";
    EXPECT_EQ(readFileBytes(chd, *level1), discs().level1);

    const auto intro = findFile(chd, "MOVIES/INTRO.STR;1");
    ASSERT_TRUE(intro);
    // 33 sectors: audio in 0, 16 and 32, video and empty sectors between.
    EXPECT_EQ(intro->bytes, 33u * 2048) << "an XA file's size counts 2,048 bytes per sector";
    EXPECT_TRUE(findFile(chd, "MUSIC/BGM.XA;1"));
}

TEST_F(MkdiscTest, MovieFileInterleavesAudioWithVideoChunks) {
    const Chd chd(discs().dataChd);
    ASSERT_TRUE(chd.isOpen());
    const auto intro = findFile(chd, "MOVIES/INTRO.STR");
    ASSERT_TRUE(intro);
    // Mono 4-bit at 37,800 Hz plays one sector in 16 at double speed:
    // audio in slot 0 of each 16, the 20 video chunks in order in the other
    // slots, empty Form 2 sectors after the video ends; trailing empty
    // sectors are dropped.
    unsigned chunk = 0;
    for (uint32_t s = 0; s < intro->bytes / 2048; ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const Bytes raw = chd.frame(intro->lba + s);
        const Bytes subheader(raw.begin() + 16, raw.begin() + 20);
        if (s % 16 == 0) {
            const uint8_t submode = s == 32 ? 0xE4 : 0x64;  // the channel's last sector ends the file
            EXPECT_EQ(subheader, (Bytes{1, 0, submode, 0x00}));
        } else if (chunk < 20) {
            EXPECT_EQ(subheader, (Bytes{1, 0, 0x48, 0x00})) << "video: data, real-time";
            const auto expected = discs().movieChunks.begin() + chunk * 2048;
            EXPECT_TRUE(std::equal(expected, expected + 2048, raw.begin() + 24));
            EXPECT_EQ(raw[24] | raw[25] << 8, 0x0160);
            ++chunk;
        } else {
            EXPECT_EQ(subheader, (Bytes{1, 0, 0x20, 0x00})) << "empty Form 2 sector";
        }
    }
    EXPECT_EQ(chunk, 20u);
}

// interleave is the sector stride between one channel's sectors; file and coding are the expected
// subheader bytes; source is a plain function pointer, which the captureless lambdas below convert
// to.
struct XaCase {
    const char* path;
    unsigned channel, interleave, sectors;
    bool stereo, eightBit;
    uint8_t file, coding;
    const std::vector<int16_t>* (*source)();
    double minimumSnrDb;
};

const XaCase kXaCases[] = {
    {"MOVIES/INTRO.STR", 0, 16, 3, false, false, 1, 0x00, [] { return &discs().movieAudio; }, 45},
    {"MUSIC/BGM.XA", 0, 8, 3, true, true, 2, 0x15, [] { return &discs().music[0]; }, 70},
    {"MUSIC/BGM.XA", 1, 8, 2, true, true, 2, 0x15, [] { return &discs().music[1]; }, 70},
};

TEST_F(MkdiscTest, XaAudioSectorsDecodeBackToTheirSource) {
    const Chd chd(discs().dataChd);
    ASSERT_TRUE(chd.isOpen());
    for (const XaCase& xa : kXaCases) {
        SCOPED_TRACE(testing::Message() << xa.path << " channel " << xa.channel);
        const auto file = findFile(chd, xa.path);
        ASSERT_TRUE(file);
        std::array<XaChannelState, 2> state{};
        std::vector<int16_t> decoded;
        for (unsigned k = 0; k < xa.sectors; ++k) {
            // Sector k of channel c sits at lba + k * interleave + c: music channel 1, sector 1 is
            // lba + 9.
            const Bytes raw = chd.frame(file->lba + k * xa.interleave + xa.channel);
            // Only each channel's last sector carries 0xE4.
            const uint8_t submode = k + 1 == xa.sectors ? 0xE4 : 0x64;
            ASSERT_EQ(Bytes(raw.begin() + 16, raw.begin() + 20),
                      (Bytes{xa.file, uint8_t(xa.channel), submode, xa.coding}));
            decodeXaSector(raw, xa.stereo, xa.eightBit, state, decoded);
        }
        // Stereo 8-bit gives 2,016 >> 1 = 1,008 frames, that is 2,016 samples, per sector.
        const size_t framesPerSector = (xa.eightBit ? 2016 : 4032) >> xa.stereo;
        EXPECT_EQ(decoded.size(), xa.sectors * framesPerSector * (xa.stereo ? 2 : 1));
        const std::vector<int16_t>& source = *xa.source();
        ASSERT_LE(source.size(), decoded.size());
        EXPECT_GE(signalToNoiseDb(source, decoded), xa.minimumSnrDb);
        // The sound unit that holds the cut may ring; the padding after it is silent.
        const size_t unitSamples = 28 * (xa.stereo ? 2 : 1);
        // Starts two units past the unit holding the last source sample: the movie's 9,064 samples
        // fall in unit 323, so silence is checked from sample 325 * 28 = 9,100 of 12,096.
        const size_t silentFrom = (source.size() / unitSamples + 2) * unitSamples;
        // min keeps the start within decoded when the cut lies near its end.
        EXPECT_TRUE(std::all_of(decoded.begin() + std::min(silentFrom, decoded.size()), decoded.end(), [](int16_t s) {
            return std::abs(s) < 64;
        })) << "the last sector is padded with silence";
    }
}

TEST_F(MkdiscTest, AudioTrackStartsAfterTheDataTrackPaddedToFourFrames) {
    const Chd chd(discs().twoTrackChd);
    ASSERT_TRUE(chd.isOpen());
    // chdman pads the 301-frame data track to 304 frames; the audio track's
    // pregap (150 frames of silence) follows, then its index 1.
    const Bytes last = chd.frame(300);
    EXPECT_EQ(Bytes(last.begin() + 12, last.begin() + 16), (Bytes{0x00, 0x06, 0x00, 0x02})) << "LBA 300 is 00:06:00";
    const Bytes zeros(kFrameBytes, 0);
    // Frames 301 to 453, subcode included, are all zero: three padding frames, then the 150-frame
    // pregap.
    for (uint32_t n = 301; n < 304 + 150; ++n) {
        ASSERT_EQ(chd.frame(n), zeros) << "frame " << n;
    }

    // The CHD keeps CD audio with each 16-bit sample's bytes swapped.
    const Bytes& pcm = discs().cdda;
    // Swaps the bytes of each 16-bit sample, leaving an odd last byte alone.
    const auto swapped = [](Bytes bytes) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
        return bytes;
    };
    // Frame 454 = 304 + 150, the audio track's first frame after its pregap.
    const Bytes first = chd.frame(454);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + kRawBytes), swapped(Bytes(pcm.begin(), pcm.begin() + kRawBytes)));
    const Bytes tail = chd.frame(454 + 100);
    // The 1,176 bytes after frame 100 are padded with zeros to a full frame.
    Bytes expectedTail(pcm.begin() + 100 * kRawBytes, pcm.end());
    expectedTail.resize(kRawBytes, 0);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + kRawBytes), swapped(expectedTail))
        << "the last frame is padded with silence";
    // 304 + 252 takes the audio track's 251 frames as padded to a multiple of four, as the data
    // track's 301 are.
    EXPECT_GE(chd.frameCount(), 304u + 252u);
}

// Discs of a few dozen frames, which chdman compresses into images it cannot
// read back: one small file (25 frames) and one of 30,000 bytes (39 frames).
TEST(MkdiscSmallDiscs, EveryFrameOfADiscOfAFewDozenFramesReadsBack) {
    const ScratchDirectory dir{"mkdisc_small"};
    for (const size_t fileBytes : {size_t{40}, size_t{30000}}) {
        SCOPED_TRACE(testing::Message() << fileBytes << "-byte file");
        const fs::path source = dir / std::to_string(fileBytes);
        const Bytes file = patternBytes(fileBytes, 7);
        writeBytes(source / "SYSTEM.CNF", file);
        const fs::path image = dir / (std::to_string(fileBytes) + ".chd");
        const ToolRun run = runMkdisc({source.string(), image.string()});
        ASSERT_EQ(run.status, 0) << run.output;

        const Chd chd(image);
        ASSERT_TRUE(chd.isOpen());
        // A failed read gives an empty frame, so each size check covers its read.
        for (uint32_t lba = 0; lba < chd.frameCount(); ++lba) {
            ASSERT_EQ(chd.frame(lba).size(), kFrameBytes) << "frame " << lba;
        }
        const auto systemCnf = findFile(chd, "SYSTEM.CNF;1");
        ASSERT_TRUE(systemCnf);
        EXPECT_EQ(readFileBytes(chd, *systemCnf), file);
    }
}

// The build makes the stand-in title's disc afresh from a copy of its files:
// the same files, copied at another time, must give the same image bytes, or
// every build would make a new disc for nothing.
TEST(MkdiscReproducible, TheSameFilesCopiedAtAnotherTimeMakeTheSameImage) {
    const ScratchDirectory dir{"mkdisc_reproducible"};
    const fs::path source = dir / "source";
    writeBytes(source / "SYSTEM.CNF", patternBytes(40, 3));
    writeBytes(source / "DATA" / "LEVEL1.BIN", patternBytes(5000, 1));
    std::vector<Bytes> images;
    // Builds twice, with every time stamp set 48 hours and then 1 hour back.
    for (const int hoursAgo : {48, 1}) {
        const auto copied = fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo);
        // Both files and both directories get the time, so any stamp the image could draw from
        // differs between the runs.
        for (const fs::path& path : {source / "SYSTEM.CNF", source / "DATA" / "LEVEL1.BIN", source / "DATA", source}) {
            fs::last_write_time(path, copied);
        }
        const fs::path image = dir / (std::to_string(hoursAgo) + ".chd");
        const ToolRun run = runMkdisc({source.string(), image.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        images.push_back(testsupport::readBytes(image));
    }
    ASSERT_FALSE(images[0].empty());
    // The images must match byte for byte; the sizes are printed when they differ.
    EXPECT_TRUE(images[0] == images[1]) << "images of " << images[0].size() << " and " << images[1].size()
                                        << " bytes differ";
}

struct Refusal {
    std::vector<std::string> options;
    const char* cause;
};

TEST(MkdiscRefusals, BadInputIsNamedAndLeavesNoImage) {
    const ScratchDirectory dir{"mkdisc_refusals"};
    // The existing INTRO.STR makes the --xa MOVIES/INTRO.STR case collide; odd.pcm's 3 bytes are
    // no whole number of 4-byte stereo frames.
    writeBytes(dir / "source" / "MOVIES" / "INTRO.STR", Bytes(10, 1));
    writeBytes(dir / "odd.pcm", Bytes(3, 0));
    writePcm(dir / "tone.pcm", tones(100, 2));
    const std::string tone = (dir / "tone.pcm").string();
    const Refusal refusals[] = {
        {{"--pcm", tone}, "give --xa ISO_PATH before it"},
        {{"--xa", "MOVIES/LONG_NAME.STR"}, "is not an ISO 9660 level 1 path"},
        {{"--xa", "A.XA", "--format", "quad4"}, "--format takes mono4, stereo4, mono8 or stereo8"},
        {{"--xa", "A.XA", "--rate", "44100"}, "--rate takes 37800 or 18900"},
        {{"--xa", "A.XA", "--pcm", (dir / "odd.pcm").string()},
         "3 bytes is not a whole number of stereo 16-bit frames"},
        {{"--xa", "A.XA", "--pcm", (dir / "absent.pcm").string()}, "absent.pcm: cannot open"},
        {{"--xa", "A.XA", "--format", "stereo8", "--pcm", tone, "--pcm", tone, "--pcm", tone, "--pcm", tone, "--pcm",
          tone},
         "5 channels do not fit its interleave of 4 sectors"},
        {{"--xa", "MOVIES/INTRO.STR", "--pcm", tone}, "already holds MOVIES/INTRO.STR"},
        {{"--data-frames", "5"}, "--data-frames 5 is fewer than the"},
        {{"--hunk-bytes", "5000"}, "--hunk-bytes 5000 is not a multiple of 2,448"},
        {{"--pregap", "10"}, "--pregap describes the audio track"},
        {{"--audio-track", (dir / "odd.pcm").string()}, "not a whole, non-zero number of stereo 16-bit frames"},
        {{"--xa", "A.STR", "--movie-size", "320by240"}, "--movie-size takes WIDTHxHEIGHT, not '320by240'"},
        {{"--xa", "A.STR", "--movie-size", "8x240"}, "--movie-size width takes a whole number from 16 to 1024"},
        {{"--xa", "A.STR", "--movie-coding", "mpeg"}, "--movie-coding takes dc, ac or ac63, not 'mpeg'"},
        {{"--xa", "A.STR", "--movie-qscale", "0"}, "--movie-qscale takes a whole number from 1 to 63"},
        {{"--xa", "A.STR", "--movie-rgb", tone, "--video", tone}, "give --video or --movie-rgb, not both"},
        {{"--xa", "A.STR", "--movie-size", "16x16", "--movie-rgb", (dir / "odd.pcm").string()},
         "odd.pcm: 3 bytes of RGB is not a whole number of 16x16 pictures"},
    };
    // Each refusal must exit with status 1, print its cause, and leave neither the image nor its
    // .tmp file behind.
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> arguments = refusal.options;
        arguments.push_back((dir / "source").string());
        arguments.push_back((dir / "out.chd").string());
        const ToolRun run = runMkdisc(arguments);
        EXPECT_EQ(run.status, 1) << refusal.cause;
        EXPECT_NE(run.output.find(refusal.cause), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "out.chd")) << refusal.cause;
        EXPECT_FALSE(fs::exists(dir / "out.chd.tmp")) << refusal.cause;
    }

    // A source directory that does not exist is refused as well.
    const ToolRun missing = runMkdisc({(dir / "nowhere").string(), (dir / "out.chd").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("nowhere: not a directory"), std::string::npos) << missing.output;
}

}  // namespace
