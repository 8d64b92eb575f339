/*
 * Checks the disc reader against images built by the test-disc helpers. It covers opening an image
 * and its log line, mapping each LBA to a frame of a hunk, ISO path lookup, whole-file reads
 * capped at main RAM, and a second audio track with its table-of-contents and subchannel-Q
 * answers. It also covers refusal of unusable images and the hunk-cache report. Sector checks
 * compare against sync bytes, a BCD address derived from the LBA, and hunks decoded directly
 * through the CHD library. The image-search tests run openAndSay in child processes, so each gets
 * a fresh environment and working directory; the child prints its outcome to stdout and logs to
 * stderr.
 */
#include "psx/cd/Disc.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <fstream>

#include "cd/test_discs.h"
#include "keplin/text.h"
#include "psx/cd/disc_provision.h"
#include "psx/cd/disc_toc.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using psx::cd::Disc;
using psx::cd::DiscTrackInfo;
using Sector = std::array<std::uint8_t, Disc::kRawSectorBytes>;

// Builds the three BCD header address bytes (minutes, seconds, frames) for an LBA, adding the 150
// frames at which LBA 0 sits; 4500 is 60 s × 75 frames. For LBA 16, n = 166 gives 0, 2 and 16, so
// the bytes are 0x00 0x02 0x16.
std::array<std::uint8_t, 3> bcdAddress(std::uint32_t lba) {
    const std::uint32_t n = lba + 150;
    // Packs a value below 100 as two decimal digits, so 16 becomes 0x16.
    auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
    return {bcd(n / 4500), bcd(n / 75 % 60), bcd(n % 75)};
}

// Checks the header a mode 2 data sector carries: the 12-byte sync pattern, the BCD address at
// bytes 12 to 14 and the mode byte 2 at byte 15. Each failure names the LBA.
void expectDataSector(const Sector& raw, std::uint32_t lba) {
    static constexpr std::array<std::uint8_t, 12> kSync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(std::memcmp(raw.data(), kSync.data(), kSync.size()), 0) << "LBA " << lba;
    const std::array<std::uint8_t, 3> address = bcdAddress(lba);
    EXPECT_EQ(std::memcmp(raw.data() + 12, address.data(), 3), 0) << "LBA " << lba;
    EXPECT_EQ(raw[15], 2) << "LBA " << lba;
}

class DiscTest : public testing::Test {
protected:
    // Uses a non-fatal expectation so the call can be chained; a later ASSERT on the disc catches
    // a failed open.
    static Disc& open(Disc& disc, const fs::path& path) {
        EXPECT_TRUE(disc.openImage(path.string())) << path;
        return disc;
    }
};

TEST_F(DiscTest, OpensAnImageWithItsLogLineGeometryAndTrack) {
    cdtest::LogCapture log;
    Disc disc;
    const std::string path = cdtest::discs().data.string();
    ASSERT_TRUE(disc.openImage(path));
    // The elapsed time follows " in ", so only the text up to it is matched; the hunk count comes
    // from the disc itself.
    EXPECT_TRUE(log.contains(fmt::format("opened {} ({} hunks, 2 frames/hunk) in ", path, disc.hunkCount())));
    // Two frames of 2,448 bytes each, matching the "2 frames/hunk" in the log line.
    EXPECT_EQ(disc.hunkBytes(), 4896u);
    ASSERT_EQ(disc.tracks().size(), 1u);
    const DiscTrackInfo& track = disc.tracks()[0];
    EXPECT_EQ(track.number, 1);
    EXPECT_EQ(track.startLba, 0);
    // Track 1 gets the standard two-second pregap before LBA 0, and none of it is stored in the
    // image.
    EXPECT_EQ(track.pregap, 150);
    EXPECT_EQ(track.pregapInImage, 0);
    EXPECT_EQ(track.frames, 400);
    EXPECT_FALSE(track.audio);
}

TEST_F(DiscTest, SectorsComeFromTheirFramesOfTheirHunks) {
    Disc disc;
    open(disc, cdtest::discs().data);
    const auto last = static_cast<std::uint32_t>(disc.tracks()[0].frames - 1);
    // Covers both frames of hunk 0, an odd frame, LBA 16 (the volume descriptor), a middle sector
    // and the last sector (LBA 399).
    for (const std::uint32_t lba : {0u, 1u, 5u, 16u, 300u, last}) {
        Sector raw{};
        ASSERT_TRUE(disc.readRaw(lba, raw.data(), raw.size())) << lba;
        expectDataSector(raw, lba);
    }

    // LBA 5 is the second frame of hunk 2.
    chd_file* handle = nullptr;
    // Decodes hunk 2 through a separate library handle as ground truth. LBA 5 divided by 2 frames
    // per hunk gives hunk 2 with remainder 1, so the sector starts kFrameBytes into that hunk.
    ASSERT_EQ(chd_open(cdtest::discs().data.c_str(), CHD_OPEN_READ, nullptr, &handle), CHDERR_NONE);
    std::vector<std::uint8_t> hunk(disc.hunkBytes());
    ASSERT_EQ(chd_read(handle, 2, hunk.data()), CHDERR_NONE);
    chd_close(handle);
    Sector raw{};
    ASSERT_TRUE(disc.readRaw(5, raw.data(), raw.size()));
    EXPECT_EQ(std::memcmp(raw.data(), hunk.data() + Disc::kFrameBytes, raw.size()), 0);

    // A short raw read, user data from byte 24 of a mode 2 sector, and the end of the image.
    std::array<std::uint8_t, 16> head{};
    // A 16-byte buffer takes only the sync and header, which shows that readRaw accepts a length
    // shorter than a sector.
    ASSERT_TRUE(disc.readRaw(16, head.data(), head.size()));
    EXPECT_EQ(std::memcmp(head.data() + 12, bcdAddress(16).data(), 3), 0);
    std::array<std::uint8_t, Disc::kUserBytes> user{};
    ASSERT_TRUE(disc.readSector(16, user.data()));
    ASSERT_TRUE(disc.readRaw(16, raw.data(), raw.size()));
    // In a mode 2 sector, bytes 16 to 23 hold the XA subheader, so the 2,048 user bytes begin at
    // byte 24.
    EXPECT_EQ(std::memcmp(user.data(), raw.data() + 24, user.size()), 0);
    EXPECT_EQ(user[0], 1);  // the primary volume descriptor

    cdtest::LogCapture log;
    // One past the last frame: readRaw fails without logging, while readSector logs the
    // out-of-range LBA.
    EXPECT_FALSE(disc.readRaw(last + 1, raw.data(), raw.size()));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(disc.readSector(last + 1, user.data()));
    EXPECT_TRUE(log.contains(fmt::format("LBA {} out of range", last + 1)));
}

TEST_F(DiscTest, FindsFilesByIsoPath) {
    Disc disc;
    open(disc, cdtest::discs().data);
    const std::optional<psx::cd::IsoExtent> movie = disc.findFile("\\MOVIES\\intro.str;1");
    ASSERT_TRUE(movie);
    // The movie occupies whole 2,048-byte sectors.
    EXPECT_EQ(movie->size % Disc::kUserBytes, 0u);
    Sector raw{};
    ASSERT_TRUE(disc.readRaw(movie->lba, raw.data(), raw.size()));
    // Byte 16 is the first byte of the XA subheader, which holds the file number.
    EXPECT_EQ(raw[16], 1) << "the movie's file number";

    struct Case {
        const char* path;
        bool found;
        std::uint32_t size;
    };
    for (const Case& c :
         {Case{"SYSTEM.CNF", true, 40}, Case{"/system.cnf;1", true, 40}, Case{"//DATA\\/level1.BIN", true, 5000},
          Case{"DATA/LEVEL1.BIN/", true, 5000}, Case{"", false, 0}, Case{"/\\//", false, 0}, Case{"NOPE.BIN", false, 0},
          Case{"DATA/NOPE.BIN", false, 0}, Case{"MOVIES/INTRO", false, 0}}) {
        const std::optional<psx::cd::IsoExtent> file = disc.findFile(c.path);
        EXPECT_EQ(file.has_value(), c.found) << c.path;
        // Sizes are compared only when both sides agree the file exists, so a wrong has_value
        // never dereferences an empty optional.
        if (file && c.found) {
            EXPECT_EQ(file->size, c.size) << c.path;
        }
    }
    EXPECT_FALSE(disc.findFile(std::string(64, 'A')));
}

TEST_F(DiscTest, ReadsWholeFilesUpToTheSizeOfMainRam) {
    Disc disc;
    open(disc, cdtest::discs().data);
    std::vector<std::uint8_t> bytes;
    std::string refusal;
    // On success bytes holds exactly the file's contents; on failure the reason goes to refusal.
    ASSERT_TRUE(psx::cd::readDiscFile(disc, "\\SYSTEM.CNF;1", bytes, refusal)) << refusal;
    EXPECT_EQ(bytes, cdtest::discs().systemCnf);
    ASSERT_TRUE(psx::cd::readDiscFile(disc, "DATA/LEVEL1.BIN", bytes, refusal)) << refusal;
    EXPECT_EQ(bytes, cdtest::discs().level1);
    struct Refused {
        Disc& disc;
        const char* path;
        std::string refusal;
    };
    Disc big;
    open(big, cdtest::bigDisc().image);
    // HUGE.BIN is 2,097,152 + 1 bytes, one over the main-RAM limit, while BIG.BIN at exactly 2 MiB
    // is read in full below.
    for (const Refused& r :
         {Refused{disc, "NOPE.BIN", "'NOPE.BIN' is not in the root directory"},
          Refused{big, "HUGE.BIN",
                  "HUGE.BIN is 2097153 bytes; a whole-file read takes 1 to 2097152 bytes (the size of main RAM)"}}) {
        // Pre-filling bytes shows that a refusal empties the output rather than leaving stale
        // contents.
        bytes.assign(3, 1);
        EXPECT_FALSE(psx::cd::readDiscFile(r.disc, r.path, bytes, refusal)) << r.path;
        EXPECT_EQ(refusal, r.refusal);
        EXPECT_TRUE(bytes.empty());
    }
    ASSERT_TRUE(psx::cd::readDiscFile(big, "BIG.BIN", bytes, refusal)) << refusal;
    EXPECT_EQ(bytes, cdtest::bigDisc().big);
}

// The image writer pads each track to a multiple of 4 frames: track 1 holds
// LBAs 0-300 in frames 0-300, and track 2's pregap (LBA 301) starts at frame 304.
TEST_F(DiscTest, ASecondTrackIsReadFromItsOwnFramesAndAnswersTheTableOfContents) {
    Disc disc;
    open(disc, cdtest::discs().twoTrack);
    ASSERT_EQ(disc.tracks().size(), 2u);
    const DiscTrackInfo& audio = disc.tracks()[1];
    EXPECT_EQ(audio.number, 2);
    // 301 data frames plus the 150-frame pregap stored in the image at LBAs 301 to 450 put index 1
    // at LBA 451.
    EXPECT_EQ(audio.startLba, 451);
    // 101 frames hold the 100.5 sectors of samples.
    EXPECT_EQ(audio.frames, 101);
    EXPECT_EQ(audio.pregap, 0);
    EXPECT_EQ(audio.pregapInImage, 150);
    // Track 1's 301 frames are padded to 304 in the image.
    EXPECT_EQ(audio.chdFrame, 304u);
    EXPECT_TRUE(audio.audio);

    Sector raw{};
    ASSERT_TRUE(disc.readRaw(300, raw.data(), raw.size()));
    expectDataSector(raw, 300);
    for (const std::uint32_t lba : {301u, 450u}) {
        // Filling with 0xAA first proves the pregap zeros were written by the read rather than
        // left over.
        raw.fill(0xAA);
        ASSERT_TRUE(disc.readRaw(lba, raw.data(), raw.size()));
        EXPECT_EQ(raw, Sector{}) << "pregap LBA " << lba;
    }
    const cdtest::Bytes& cdda = cdtest::discs().cdda;
    ASSERT_TRUE(disc.readRaw(451, raw.data(), raw.size()));
    EXPECT_EQ(std::memcmp(raw.data(), cdda.data(), raw.size()), 0) << "index 1, little-endian samples";
    ASSERT_TRUE(disc.readRaw(551, raw.data(), raw.size()));
    // LBA 551 is the track's 101st frame. Only its first half holds samples; the second half must
    // read as zeros.
    EXPECT_EQ(std::memcmp(raw.data(), cdda.data() + 100 * raw.size(), raw.size() / 2), 0);
    EXPECT_EQ(std::memcmp(raw.data() + raw.size() / 2, Sector{}.data(), raw.size() / 2), 0);
    // LBA 552 is the lead-out, past the image.
    EXPECT_FALSE(disc.readRaw(552, raw.data(), raw.size()));

    psx::disc_toc::BcdPair pair;
    // Answers the first and last track numbers in BCD.
    ASSERT_TRUE(psx::disc_toc::track_range(disc, pair));
    EXPECT_EQ(pair.first, 0x01);
    EXPECT_EQ(pair.second, 0x02);
    struct Start {
        std::uint8_t track;
        bool ok;
        std::uint8_t minutes, seconds;
    };
    // Track 1 at 00:02, track 2 at LBA 451 + 150 = 00:08:01, the lead-out at 552 + 150 = 00:09:27.
    for (const Start& s : {Start{0x01, true, 0x00, 0x02}, Start{0x02, true, 0x00, 0x08}, Start{0x00, true, 0x00, 0x09},
                           Start{0x03, false, 0, 0}, Start{0x1A, false, 0, 0}, Start{0xA1, false, 0, 0}}) {
        // The sentinel shows that a successful call writes both outputs.
        pair = {0xEE, 0xEE};
        // 0x00 asks for the lead-out. 0x03 is past the last track, and 0x1A and 0xA1 are not
        // decimal-digit BCD numbers.
        EXPECT_EQ(psx::disc_toc::track_start(disc, s.track, pair), s.ok) << int(s.track);
        if (s.ok) {
            EXPECT_EQ(pair.first, s.minutes) << int(s.track);
            EXPECT_EQ(pair.second, s.seconds) << int(s.track);
        }
    }

    struct Subq {
        std::uint32_t lba;
        std::array<std::uint8_t, 8> q;
    };
    // Each expected block reads: track, index, relative M:S:F, absolute M:S:F, all in BCD. LBA 100
    // is 00:01:25 into track 1, and 250 is 00:03:25 absolute. LBA 441 is in track 2's pregap
    // (index 0), where the relative time counts down 10 frames to 451; 591 is 00:07:66 absolute.
    // LBA 9000 is expected as track 1 at 02:00:00 relative and 02:02:00 absolute.
    for (const Subq& s : {Subq{100, {0x01, 0x01, 0x00, 0x01, 0x25, 0x00, 0x03, 0x25}},
                          Subq{441, {0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x07, 0x66}},
                          Subq{301, {0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x06, 0x01}},
                          Subq{451, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x01}},
                          Subq{9000, {0x01, 0x01, 0x02, 0x00, 0x00, 0x02, 0x02, 0x00}}}) {
        std::array<std::uint8_t, 8> q{};
        ASSERT_TRUE(disc.subqPosition(s.lba, q.data()));
        EXPECT_EQ(q, s.q) << "LBA " << s.lba;
    }
    // A null output buffer is refused.
    EXPECT_FALSE(disc.subqPosition(0, nullptr));
}

TEST_F(DiscTest, RefusesImagesItCannotUseAndNamesTheCause) {
    const fs::path data = cdtest::discs().data;
    // longest pads these tags to exactly 255 characters. tooLong runs past that, and its logged
    // form is cut to the first 255.
    const std::string tags =
        "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:400 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0 ";
    const std::string tooLong = tags + std::string(300, 'x');
    const std::string longest = tags + std::string(255 - tags.size(), 'x');
    struct Case {
        fs::path image;
        std::string error;
    };
    // Each case is refused and logs its cause: a missing file, a MODE1_RAW track, no track
    // metadata, control characters, and overlong text. Control characters are shown escaped as \n
    // and \x1b, so the metadata cannot start a forged log line or clear the screen.
    const std::vector<Case> cases = {
        {"/nonexistent/disc.chd", "failed to open CHD: /nonexistent/disc.chd"},
        {cdtest::withTrackMetadata(data, "mode1",
                                   "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:400 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                   "POSTGAP:0"),
         "invalid or unsupported CHD track metadata 0: TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:400"},
        {cdtest::withTrackMetadata(data, "no-metadata", nullptr), "CHD contains no CD track metadata"},
        {cdtest::withTrackMetadata(data, "forged-metadata", "TRACK:1 TYPE:MODE1_RAW\n[disc] forged\x1b[2J"),
         "invalid or unsupported CHD track metadata 0: TRACK:1 TYPE:MODE1_RAW\\n[disc] forged\\x1b[2J"},
        {cdtest::withTrackMetadata(data, "long-metadata", tooLong.c_str()),
         "invalid or unsupported CHD track metadata 0: " + tooLong.substr(0, 255)},
    };
    for (const Case& c : cases) {
        cdtest::LogCapture log;
        Disc disc;
        EXPECT_FALSE(disc.openImage(c.image.string())) << c.image;
        EXPECT_TRUE(log.contains(c.error)) << c.error;
        // A failed open leaves the disc closed with no tracks.
        EXPECT_FALSE(disc.isOpen());
        EXPECT_TRUE(disc.tracks().empty());
    }

    // 255 characters with no NUL of their own still read as one text.
    Disc disc;
    EXPECT_TRUE(disc.openImage(cdtest::withTrackMetadata(data, "longest-metadata", longest.c_str()).string()));
}

// Hunk buffers are sized from the header: a hunk size above 1 MiB is refused
// before anything is allocated for it.
TEST_F(DiscTest, RefusesAHunkSizeAboveOneMebibyte) {
    // An uncompressed copy allows the header to be patched in place.
    const fs::path image = cdtest::uncompressedCopy(cdtest::discs().twoTrack, "huge-hunks");
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        // 2,448 × 429 is just above 1 MiB (1,048,576).
        const std::uint32_t hunkBytes = 2448 * 429;  // 1,050,192
        const char be[4] = {char(hunkBytes >> 24), char(hunkBytes >> 16), char(hunkBytes >> 8), char(hunkBytes)};
        // Writes the big-endian header field that the library then reports as hunkbytes, as the
        // check below confirms.
        file.seekp(56);
        file.write(be, 4);
    }
    chd_file* handle = nullptr;
    ASSERT_EQ(chd_open(image.c_str(), CHD_OPEN_READ, nullptr, &handle), CHDERR_NONE) << "the library takes it";
    EXPECT_EQ(chd_get_header(handle)->hunkbytes, 1'050'192u);
    chd_close(handle);

    cdtest::LogCapture log;
    Disc disc;
    EXPECT_FALSE(disc.openImage(image.string()));
    EXPECT_TRUE(log.contains("invalid CHD hunk geometry: " + image.string()));
}

TEST_F(DiscTest, ReportsItsHunkLookups) {
    Disc disc;
    open(disc, cdtest::discs().data);
    Sector raw{};
    // LBAs 0 and 1 share hunk 0, so the three reads make one fill and two hits, and 1 of 3 lookups
    // is a 33.3% miss.
    for (const std::uint32_t lba : {0u, 1u, 0u}) {
        ASSERT_TRUE(disc.readRaw(lba, raw.data(), raw.size()));
    }
    cdtest::LogCapture log;
    disc.readReport("disc hunk cache at shutdown");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("disc hunk cache at shutdown: 3 hunk lookup(s), 2 hit(s), 1 fill(s) (33.3% miss), "),
              std::string::npos)
        << lines[0];
    // The timings vary, so only their fixed wording is matched.
    EXPECT_NE(lines[0].find(" ms waiting on fills, worst fill "), std::string::npos) << lines[0];
}

// ---- finding the image (in child processes: the environment is read once) ----

int openAndSay() {
    Disc disc;
    // Names the title-specific variable, which the search tries first.
    disc.discEnvVar = "ORVANTA_VLM_DISC";
    // snprintf copies the first-run choice into the fixed buffer, truncating it to fit.
    if (const char* firstRun = std::getenv("CD_TEST_FIRST_RUN")) {
        std::snprintf(disc.firstRunPath.data(), disc.firstRunPath.size(), "%s", firstRun);
    }
    const bool opened = disc.open();
    std::printf("%s\n", opened ? "opened" : "closed");
    if (!opened) {
        std::array<std::uint8_t, Disc::kRawSectorBytes> raw{};
        // With no disc a raw read must fail; the tests also check that it adds no second warning.
        std::printf("read %s\n", disc.readRaw(0, raw.data(), raw.size()) ? "ok" : "failed");
        // Replaces the first-run choice and opens again, so a new choice is tried after an earlier
        // refusal.
        if (const char* then = std::getenv("CD_TEST_THEN")) {
            std::snprintf(disc.firstRunPath.data(), disc.firstRunPath.size(), "%s", then);
            std::printf("%s\n", disc.open() ? "opened" : "closed");
        }
    }
    return 0;
}

// Registers openAndSay under the name disc_open, which the tests start in a child process.
KEPLIN_SCENARIO(disc_open) { return openAndSay(); }

TEST(DiscImageSearch, TriesLaunchSettingsFirstRunChoiceAndDropIn) {
    const testsupport::ScratchDirectory work{"disc_search"};
    const std::string data = cdtest::discs().data.string();
    const std::string twoTrack = cdtest::discs().twoTrack.string();

    testsupport::ChildOptions none;
    none.working_directory = work.path().string();
    // The scratch directory has no .env and no *.chd, so nothing is found.
    testsupport::ChildResult result = testsupport::run_scenario("disc_open", none);
    EXPECT_EQ(result.out, "closed\nread failed\n");
    const std::string warning =
        "no disc image: tried ORVANTA_VLM_DISC, ORVANTA_DISC (env and ./.env), the first-run choice and a *.chd "
        "drop-in in the working directory. The CD model will run with NO MEDIA.";
    EXPECT_EQ(testsupport::lines_with(result.err, warning).size(), 1u) << result.err << "(not again on the read)";

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string dotEnv;
        bool dropIn;
        std::string opened;
    };
    // The cases show the search order. The title variable beats the general one and a drop-in. A
    // process variable beats either name given in ./.env. ./.env beats a drop-in, and the
    // first-run choice beats a drop-in. A drop-in alone opens as ./drop.chd.
    const std::vector<Case> cases = {
        {"title variable first", {{"ORVANTA_VLM_DISC", twoTrack}, {"ORVANTA_DISC", data}}, "", true, twoTrack},
        {"ORVANTA_DISC", {{"ORVANTA_DISC", data}}, "ORVANTA_VLM_DISC=" + twoTrack + "\n", false, data},
        {".env", {}, "ORVANTA_DISC=" + data + "\n", true, data},
        {"first-run choice", {{"CD_TEST_FIRST_RUN", twoTrack}}, "", true, twoTrack},
        {"drop-in", {}, "", true, "./drop.chd"},
    };
    for (const Case& c : cases) {
        // Each case starts without the files the previous case wrote.
        fs::remove(work / ".env");
        fs::remove(work / "drop.chd");
        if (!c.dotEnv.empty()) {
            std::ofstream(work / ".env") << c.dotEnv;
        }
        if (c.dropIn) {
            fs::copy_file(cdtest::discs().data, work / "drop.chd");
        }
        testsupport::ChildOptions options;
        options.working_directory = work.path().string();
        options.env = c.env;
        result = testsupport::run_scenario("disc_open", options);
        EXPECT_EQ(result.out, "opened\n") << c.what << "\n" << result.err;
        // Exactly one "opened" line names the image that was chosen.
        EXPECT_EQ(testsupport::lines_with(result.err, "opened " + c.opened + " (").size(), 1u) << c.what << "\n"
                                                                                               << result.err;
    }
}

// A *.chd found in the working directory is named as its file is named,
// and a name with a line break or escape codes in it forges no log line,
// whether the image opens, is refused or is one of two found.
TEST(DiscImageSearch, ADropInsNameIsLoggedWithItsControlsEscaped) {
    // The name carries a line break, text shaped like a log-line prefix, and a screen-clearing
    // escape sequence.
    const std::string forged = "\n[2024-01-01T00:00:00.000Z] [disc] forged\x1b[2J";
    const std::string name = "drop" + forged + ".chd";
    const std::string shown = "./" + keplin::text::printable(name);
    struct Case {
        const char* what;
        std::vector<std::string> files;  // the first holds the test disc, any other 200 bytes
        std::string line;
    };
    // In "refused", the empty first entry writes no disc, so only the 200-byte file is found and
    // it fails to open. In "one of two", both names start with the shown prefix, so the match
    // holds whichever is chosen.
    const Case cases[] = {
        {"opened", {name}, "[disc] opened " + shown + " ("},
        {"refused", {"", name}, "[disc:error] failed to open CHD: " + shown + ": "},
        {"one of two", {name, name + ".chd"}, "[fs:warn] multiple .chd candidates in .; using ./drop\\n[2024"},
    };
    for (const Case& c : cases) {
        const testsupport::ScratchDirectory work{"disc_dropin"};
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            if (c.files[i].empty()) {
                continue;
            }
            if (i == 0) {
                fs::copy_file(cdtest::discs().data, work / c.files[i]);
            } else {
                std::ofstream(work / c.files[i]) << std::string(200, 'x');
            }
        }
        testsupport::ChildOptions options;
        options.working_directory = work.path().string();
        const testsupport::ChildResult result = testsupport::run_scenario("disc_open", options);
        EXPECT_FALSE(testsupport::lines_with(result.err, c.line).empty()) << c.what << "\n" << result.err;
        // No raw newline may start a forged line, and no ESC byte may reach stderr.
        EXPECT_EQ(result.err.find("\n[2024-01-01T"), std::string::npos) << c.what << ": a forged line";
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << c.what << ": an escape code";
    }
}

// A disc that fails to open is reported once with its cause; reads then find
// no media quietly until the configuration names another image.
TEST(DiscImageSearch, ReportsARefusedImageOnceUntilTheChoiceChanges) {
    const testsupport::ScratchDirectory work{"disc_refused"};
    const std::string bad = (work / "bad.img").string();
    // 200 bytes of 'x', which fail to open as a CHD.
    std::ofstream(bad) << std::string(200, 'x');
    testsupport::ChildOptions options;
    options.working_directory = work.path().string();
    // The first-run choice names the bad file; CD_TEST_THEN then switches to the test disc.
    options.env = {{"CD_TEST_FIRST_RUN", bad}, {"CD_TEST_THEN", cdtest::discs().data.string()}};
    const testsupport::ChildResult result = testsupport::run_scenario("disc_open", options);
    EXPECT_EQ(result.out, "closed\nread failed\nopened\n") << result.err;
    // The refusal is logged once even though the read that follows also fails.
    EXPECT_EQ(testsupport::lines_with(
                  result.err, "failed to open CHD: " + bad + ": not a CHD image (it does not start with MComprHD)")
                  .size(),
              1u)
        << result.err;
    EXPECT_EQ(testsupport::lines_with(result.err, "opened " + cdtest::discs().data.string() + " (").size(), 1u)
        << result.err;
}

}  // namespace
