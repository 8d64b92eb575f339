/*
 * Tests the XA ADPCM decoder and the XaStream player against sectors read from the test disc and
 * against one sector built by hand. audioSectors collects a file's raw sectors whose XA submode
 * marks them as audio. The decode tests check each sector's format, its frame count, the stereo
 * layout and how closely the sound matches a known tone. The stream tests push sectors tagged with
 * an LBA, then pull stereo samples one at a time while watching the backlog, overflow, pull and
 * decoded-sector counters. XaStreamTest shares the Disc that XaTest opens once per suite, and it
 * resets its own stream and hands it that disc before every test.
 */
#include "psx/audio/XaStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>

#include "cd/test_discs.h"
#include "psx/audio/xa_adpcm.h"
#include "psx/cd/CdController.h"
#include "psx/cd/Disc.h"
#include "support/source_material.h"

namespace {

using psx::audio::XaStream;
using psx::cd::Disc;
using Sector = std::array<std::uint8_t, Disc::kRawSectorBytes>;
using Frames = std::array<std::int16_t, 2 * psx::audio::kXaMaxFrames>;

// The audio sectors of an XA file, in disc order.
std::vector<Sector> audioSectors(Disc& disc, const char* path) {
    const std::optional<psx::cd::IsoExtent> file = disc.findFile(path);
    EXPECT_TRUE(file) << path;
    std::vector<Sector> sectors;
    // The file's size counts user bytes, so size / kUserBytes is the number of sectors in its
    // extent, and each of them is read whole as a raw sector.
    for (std::uint32_t i = 0; file && i < file->size / Disc::kUserBytes; ++i) {
        Sector raw{};
        EXPECT_TRUE(disc.readRaw(file->lba + i, raw.data(), raw.size()));
        // Byte 18 is the first copy of the CD-XA submode, and bit 0x04 flags an audio sector, so
        // the video and data sectors interleaved in a movie are skipped.
        if ((raw[18] & 0x04) != 0) {
            sectors.push_back(raw);
        }
    }
    return sectors;
}

// The disc is opened once for the whole suite because every test only reads from it.
class XaTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        disc_ = new Disc;
        ASSERT_TRUE(disc_->openImage(cdtest::discs().data.string()));
    }
    static void TearDownTestSuite() { delete disc_; }

    static Disc* disc_;
};

Disc* XaTest::disc_ = nullptr;

TEST_F(XaTest, SectorsDecodeToTheFramesOfTheirFormat) {
    struct Case {
        const char* path;
        unsigned rate;
        unsigned frames;
        bool stereo;
    };
    // The frame count is the number of left/right pairs one sector decodes to, so a stereo format
    // and a slower rate give fewer frames than the mono 37,800 Hz movie track.
    for (const Case& c : {Case{"\\MOVIES\\intro.str;1", 37'800, 4'032, false}, Case{"XA/ST8.XA", 37'800, 1'008, true},
                          Case{"XA/ST4.XA", 18'900, 2'016, true}}) {
        const std::vector<Sector> sectors = audioSectors(*disc_, c.path);
        ASSERT_FALSE(sectors.empty()) << c.path;
        const psx::audio::XaFormat format = psx::audio::xaSectorFormat(sectors[0].data());
        EXPECT_EQ(format.rate, c.rate) << c.path;
        EXPECT_EQ(format.frames, c.frames) << c.path;
        Frames out{};
        psx::audio::XaDecoderState state;
        // Only the first audio sector is decoded, with a fresh predictor state, and the output is
        // written as interleaved left/right pairs.
        const psx::audio::XaFormat decoded = psx::audio::decodeXaSector(sectors[0].data(), out.data(), state);
        EXPECT_EQ(decoded.frames, c.frames) << c.path;
        bool leftIsRight = true;
        bool silent = true;
        for (unsigned i = 0; i < decoded.frames; ++i) {
            // A mono sector writes each sample into both slots of its frame, so left equals right
            // across the whole sector exactly when the format is not stereo.
            leftIsRight = leftIsRight && out[2 * i] == out[2 * i + 1];
            silent = silent && out[2 * i] == 0;
        }
        EXPECT_EQ(leftIsRight, !c.stereo) << c.path;
        EXPECT_FALSE(silent) << c.path;
    }
}

// The movie's sound track was written from a known tone: decoded, it must
// come back close to it.
TEST_F(XaTest, DecodedAudioFollowsTheSourceSignal) {
    // 9,064 source samples reach past the first two mono sectors (2 × 4,032 = 8,064) into the
    // third, so the comparison crosses sector boundaries.
    const std::vector<std::int16_t> source = testsupport::tones(4032 * 2 + 1000, 1);
    std::vector<std::int16_t> decoded;
    // One state is shared by every sector, so the prediction carries on from the last samples of
    // the previous sector as it would during playback.
    psx::audio::XaDecoderState state;
    for (const Sector& sector : audioSectors(*disc_, "MOVIES/INTRO.STR")) {
        Frames out{};
        const psx::audio::XaFormat format = psx::audio::decodeXaSector(sector.data(), out.data(), state);
        for (unsigned i = 0; i < format.frames; ++i) {
            decoded.push_back(out[2 * i]);
        }
    }
    ASSERT_GE(decoded.size(), source.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += double(source[i] - decoded[i]) * (source[i] - decoded[i]);
    }
    // A margin of 45 dB means the error energy must stay below about 1/31,600 of the signal energy
    // over the compared samples.
    EXPECT_GT(10 * std::log10(signal / noise), 45.0);
}

// A mono 4-bit sector with every sample nibble 1 and the given parameter
// bytes for unit 0 and unit 1 of group 0 (copies 4 bytes later).
Sector syntheticSector(std::uint8_t unit0, std::uint8_t copy0, std::uint8_t unit1) {
    Sector sector{};
    // Byte 15 is the mode byte of the sector header, set to mode 2 so that the sector carries an
    // XA subheader.
    sector[15] = 2;
    // Submode 0x64 sets the real-time, form 2 and audio bits, and the coding byte left at 0
    // selects mono 4-bit audio at 37,800 Hz.
    sector[18] = 0x64;
    for (unsigned g = 0; g < psx::audio::kXaGroups; ++g) {
        // Each 128-byte sound group opens with 16 parameter bytes, and the 112 sample bytes after
        // them are filled with 0x11 so that both nibbles of each byte are 1.
        std::uint8_t* group = sector.data() + 24 + g * 128;
        for (unsigned i = 16; i < 128; ++i) {
            group[i] = 0x11;
        }
    }
    // In each parameter byte the high nibble picks the filter and the low nibble the shift, so
    // 0x18 means filter 1 with shift 8.
    sector[24 + 0] = unit0;
    sector[24 + 4] = copy0;
    sector[24 + 1] = unit1;
    sector[24 + 5] = unit1;
    return sector;
}

// For filter 1 the coefficient is 60/64: sample 1 is 16 + (16 × 60 >> 6) = 31 and sample 2 is 16 +
// (31 × 60 >> 6) = 45. Filter 4 also uses the sample two back: 16 + ((46 × 122 − 16 × 60) >> 6) =
// 88.
TEST(XaDecoder, FiltersAndParameterCopies) {
    // Shift 8 turns each nibble 1 (0x1000) into 16 before prediction.
    struct Case {
        const char* what;
        std::uint8_t unit0, copy0, unit1;
        std::array<std::int16_t, 3> first;  // unit 0, samples 0-2
        std::int16_t unit1First;
    };
    for (const Case& c : {
             Case{"filter 0", 0x08, 0x08, 0x08, {16, 16, 16}, 16},
             Case{"filter 1", 0x18, 0x18, 0x08, {16, 31, 45}, 16},
             Case{"filter 4", 0x48, 0x48, 0x08, {16, 46, 88}, 16},
             Case{"filter 5 has no prediction", 0x58, 0x58, 0x08, {16, 16, 16}, 16},
             Case{"filter 15 has no prediction", 0xF8, 0xF8, 0x08, {16, 16, 16}, 16},
             // A unit whose parameter differs from its copy is silent, yet
             // its values still predict the next unit.
             Case{"parameter copy differs", 0x08, 0x09, 0x18, {0, 0, 0}, 16 + (60 * 16 >> 6)},
         }) {
        const Sector sector = syntheticSector(c.unit0, c.copy0, c.unit1);
        Frames out{};
        psx::audio::XaDecoderState state;
        // 18 groups of 8 units of 28 mono samples give the 4,032 frames.
        ASSERT_EQ(psx::audio::decodeXaSector(sector.data(), out.data(), state).frames, 4032u);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(out[2 * j], c.first[j]) << c.what << " sample " << j;
        }
        // Mono units play one after another, so frame 28 is the first sample of unit 1, which is
        // predicted from the last samples of unit 0.
        EXPECT_EQ(out[2 * 28], c.unit1First) << c.what;
    }
}

class XaStreamTest : public XaTest {
protected:
    void SetUp() override {
        // The stream is created fresh for every test, yet reset and setDisc still come first, so
        // its counters start from zero and it reads from the shared disc.
        stream_->reset();
        stream_->setDisc(disc_);
    }

    static std::array<int, 2> pull(XaStream& stream) {
        // Both slots start at -1, so a slot that pullSample leaves unwritten would show up in the
        // comparisons.
        std::array<int, 2> out{-1, -1};
        stream.pullSample(out.data());
        return out;
    }

    std::unique_ptr<XaStream> stream_ = std::make_unique<XaStream>();
};

TEST_F(XaStreamTest, StaysSilentUntilTheBacklogReaches4096Frames) {
    const std::vector<Sector> sectors = audioSectors(*disc_, "XA/ST8.XA");
    ASSERT_GE(sectors.size(), 3u);
    XaStream& stream = *stream_;
    for (int i = 0; i < 4; ++i) {
        // The test needs only 3 audio sectors, so the index wraps and the fourth push reuses the
        // first sector. Each push adds 1,008 frames, giving 4,032 in all.
        stream.pushAudioSector(sectors[i % sectors.size()].data(), 100);
    }
    ASSERT_EQ(stream.backlog(), 4032u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(pull(stream), (std::array<int, 2>{0, 0})) << i;
    }
    EXPECT_EQ(stream.backlog(), 4032u) << "nothing is consumed before the start";

    // A fifth sector raises the backlog to 5,040, past 4,096, so playback starts and 1,000 pulls
    // at 37,800/44,100 of a frame each use about 857 frames.
    stream.pushAudioSector(sectors[1].data(), 101);
    ASSERT_EQ(stream.backlog(), 5040u);
    bool sound = false;
    for (int i = 0; i < 1000; ++i) {
        const std::array<int, 2> out = pull(stream);
        sound = sound || out[0] != 0 || out[1] != 0;
    }
    EXPECT_TRUE(sound);
    // About 37,800 / 44,100 of a frame per pull, a little more above a backlog of 4,096.
    EXPECT_GE(5040 - stream.backlog(), 857u);
    EXPECT_LE(5040 - stream.backlog(), 860u);
}

TEST_F(XaStreamTest, StartsAfter4778SilentPullsWithASmallBacklog) {
    const std::vector<Sector> sectors = audioSectors(*disc_, "MOVIES/INTRO.STR");
    XaStream& stream = *stream_;
    // One mono sector gives 4,032 frames, which is below 4,096, yet the stream still starts once
    // 4,778 silent pulls have passed, and nothing is used before then.
    stream.pushAudioSector(sectors[1].data(), 100);
    for (int i = 0; i < 4778; ++i) {
        ASSERT_EQ(pull(stream), (std::array<int, 2>{0, 0})) << i;
    }
    EXPECT_EQ(stream.backlog(), 4032u);
    for (int i = 0; i < 10; ++i) {
        pull(stream);
    }
    EXPECT_LT(stream.backlog(), 4032u);

    // Drained empty, it buffers up again before it plays.
    while (stream.backlog() != 0) {
        pull(stream);
    }
    // Once the stream has run empty it waits again, so a new sector followed by one pull leaves
    // all 4,032 of its frames in the backlog.
    stream.pushAudioSector(sectors[1].data(), 101);
    pull(stream);
    EXPECT_EQ(stream.backlog(), 4032u);
}

// The counters of a stream that may play for days never wrap.
static_assert(std::is_same_v<decltype(std::declval<XaStream>().backlog()), std::uint64_t>);
static_assert(std::is_same_v<decltype(std::declval<XaStream>().pulls()), std::uint64_t>);
static_assert(std::is_same_v<decltype(std::declval<XaStream>().decodedSectors()), std::uint64_t>);
static_assert(std::is_same_v<decltype(std::declval<XaStream>().overflows()), std::uint64_t>);

TEST_F(XaStreamTest, AnOverflowDropsTheOldestFramesAndWarnsAtPowersOfTwo) {
    const std::vector<Sector> sectors = audioSectors(*disc_, "MOVIES/INTRO.STR");
    XaStream& stream = *stream_;
    cdtest::LogCapture log;
    // 16 sectors of 4,032 frames make 64,512 frames, and the ring holds all of them without
    // dropping any.
    for (std::uint32_t i = 0; i < 16; ++i) {
        stream.pushAudioSector(sectors[0].data(), 200 + i);
    }
    EXPECT_EQ(stream.backlog(), 16u * 4032u);
    EXPECT_EQ(stream.overflows(), 0u);
    // The 17th sector would bring the count to 68,544, which is 3,008 over the 65,536 frames the
    // ring holds, so the 3,008 oldest frames are dropped.
    stream.pushAudioSector(sectors[0].data(), 216);
    EXPECT_EQ(stream.backlog(), 61'504u + 4'032u);
    EXPECT_EQ(stream.overflows(), 1u);
    EXPECT_TRUE(
        log.contains("ring overflow (wr=64512 rd=3008): dropped 3008 oldest frames for audio sector LBA 216 (1 "
                     "consecutive); the SPU is not draining CD audio"));
    for (std::uint32_t i = 0; i < 7; ++i) {
        stream.pushAudioSector(sectors[0].data(), 217 + i);
    }
    // Every push past a full ring counts as one overflow, but the warning is logged only when the
    // consecutive count reaches a power of two.
    EXPECT_EQ(stream.overflows(), 8u);
    std::size_t warnings = 0;
    for (const std::string& line : log.lines()) {
        warnings += line.find("ring overflow") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 4u) << "at 1, 2, 4 and 8";
    EXPECT_TRUE(log.contains("(8 consecutive)"));

    // resetBuffers empties the ring but keeps the overflow count, while reset sets it back to
    // zero.
    stream.resetBuffers();
    EXPECT_EQ(stream.overflows(), 8u) << "only a reset clears the count";
    stream.reset();
    EXPECT_EQ(stream.overflows(), 0u);
}

TEST_F(XaStreamTest, TheSpuReadsTheBoundStreamOrSilence) {
    int out[2] = {5, 5};
    // With no stream bound, the SPU's pull writes silence over both slots, which were set to 5.
    CDC_GetCDAudioSample(out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);

    const std::vector<Sector> sectors = audioSectors(*disc_, "MOVIES/INTRO.STR");
    XaStream& stream = *stream_;
    for (int i = 0; i < 2; ++i) {
        stream.pushAudioSector(sectors[i].data(), 100);
    }
    stream.bindSamplePull();
    XaStream other;
    // Releasing from a stream that is not bound leaves the binding of the other stream in place,
    // so all 100 pulls after it still reach the bound stream.
    other.releaseSamplePull();
    for (int i = 0; i < 100; ++i) {
        CDC_GetCDAudioSample(out);
    }
    EXPECT_EQ(stream.pulls(), 100u);
    // After the release, the SPU's pull no longer reaches the stream, so its pull count stays at
    // 100.
    stream.releaseSamplePull();
    CDC_GetCDAudioSample(out);
    EXPECT_EQ(stream.pulls(), 100u);
}

// A clip plays channel 1 of file 1 from the disc by itself, once or looping.
TEST_F(XaStreamTest, PlaysAClipFromTheDiscByItself) {
    const std::optional<psx::cd::IsoExtent> file = disc_->findFile("XA/ST4.XA");
    ASSERT_TRUE(file);
    // The last sector is inclusive: the file's first LBA plus its sector count, minus one.
    const std::uint32_t last = file->lba + file->size / Disc::kUserBytes - 1;
    XaStream& stream = *stream_;
    stream.play(0, file->lba, last, false);
    EXPECT_TRUE(stream.isActive());
    EXPECT_FALSE(stream.isLooping());
    std::uint64_t pulls = 0;
    // The cap of 100,000 pulls ends the loop even if the clip never stops.
    while (stream.isActive() && pulls < 100'000) {
        pull(stream);
        ++pulls;
    }
    EXPECT_EQ(stream.decodedSectors(), 2u) << "the clip's two sectors of channel 0";
    EXPECT_FALSE(stream.isActive());
    // 4,032 frames at 18,900 Hz take 9,408 pulls at 44,100 Hz.
    EXPECT_NEAR(static_cast<double>(pulls), 9408.0, 3.0);

    stream.play(0, file->lba, last, true);
    EXPECT_TRUE(stream.isLooping());
    // 30,000 pulls cover about 3.2 passes of 9,408 pulls each, so a looping clip decodes at least
    // 3 × 2 = 6 sectors and is still active.
    for (int i = 0; i < 30'000; ++i) {
        pull(stream);
    }
    EXPECT_TRUE(stream.isActive());
    EXPECT_GE(stream.decodedSectors(), 6u);
}

}  // namespace
