/*
 * Tests the phase-keyed pad recording format: how PadRecording merges appended frames into runs
 * and segments, how encode cuts and lays out bytes, how decode reports the first fault it meets,
 * and how PadRecordingWriter keeps a file on disk equal to encode() after each frame. FileBytes
 * builds files by hand from PadRecording::putHeader plus raw 'P' and 'R' records, so byte offsets
 * can be checked directly. The writer fixture first appends each frame to an in-memory
 * PadRecording and then hands that call's PadAppend result to the writer, which keeps the two in
 * step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keplin/little_endian.h"
#include "psx/input/PadRecording.h"
#include "psx/input/PadRecordingWriter.h"
#include "psx/platform/BlobWriter.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using psx::input::CardIdentity;
using psx::input::kAnyPhase;
using psx::input::PadAppend;
using psx::input::PadRecording;
using psx::input::PadRecordingWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kA = 0xBFFF;
constexpr std::uint16_t kB = 0xFFEF;
constexpr std::uint64_t kK1 = 0x10;
constexpr std::uint64_t kK2 = 0x20;

// Fills the digest with 0xA0, 0xA1 and so on, so each byte is distinct and can be seen in
// describe() and in byte comparisons.
CardIdentity cardWithDigest(std::uint8_t kind) {
    CardIdentity card{kind, {}};
    for (std::size_t i = 0; i < card.digest.size(); ++i) {
        card.digest[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return card;
}

// Records appended by hand after a header, as a file on disk would hold them.
struct FileBytes {
    explicit FileBytes(const CardIdentity& card = {}) {
        psx::platform::BlobWriter header;
        PadRecording::putHeader(header, card);
        bytes = header.take();
    }
    // A phase record is 9 bytes: the 'P' tag followed by a little-endian 64-bit key.
    FileBytes& phase(std::uint64_t key) {
        bytes.push_back('P');
        bytes.resize(bytes.size() + 8);
        keplin::store_le64(&bytes[bytes.size() - 8], key);
        return *this;
    }
    // A run record is 7 bytes: the 'R' tag, a little-endian 16-bit mask at offset 1 and a 32-bit
    // frame count at offset 3.
    FileBytes& run(std::uint16_t mask, std::uint32_t frames) {
        bytes.push_back('R');
        bytes.resize(bytes.size() + 6);
        keplin::store_le16(&bytes[bytes.size() - 6], mask);
        keplin::store_le32(&bytes[bytes.size() - 4], frames);
        return *this;
    }
    // Appends arbitrary bytes, which the tests use to build unknown tags and truncated records.
    FileBytes& raw(std::initializer_list<std::uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return *this;
    }
    Bytes bytes;
};

TEST(PadRecordingFormat, AppendsMergeEqualFramesAndCutOnMaskAndKey) {
    PadRecording same;
    // The first frame opens a segment, and each of the 999 equal frames after it only lengthens
    // that segment's single run.
    EXPECT_EQ(same.append({kK1, kA}), PadAppend::newSegment);
    for (int i = 1; i < 1000; ++i) {
        ASSERT_EQ(same.append({kK1, kA}), PadAppend::extendedRun);
    }
    ASSERT_EQ(same.segments().size(), 1u);
    ASSERT_EQ(same.segments()[0].runs.size(), 1u);
    EXPECT_EQ(same.segments()[0].runs[0].frames, 1000u);
    EXPECT_EQ(same.totalFrames(), 1000u);

    PadRecording masks;
    masks.append({kK1, kA});
    // A different mask under the same key starts a new run, not a new segment. A change of key
    // starts a new segment even when it returns to an earlier key, so K1, K2, K1 gives three
    // segments.
    EXPECT_EQ(masks.append({kK1, kB}), PadAppend::newRun);
    masks.append({kK1, kA});
    EXPECT_EQ(masks.segments().size(), 1u);
    EXPECT_EQ(masks.segments()[0].runs.size(), 3u);
    EXPECT_TRUE(masks.keyed());

    PadRecording keys;
    keys.append({kK1, kA});
    EXPECT_EQ(keys.append({kK2, kA}), PadAppend::newSegment);
    keys.append({kK1, kA});
    EXPECT_EQ(keys.segments().size(), 3u);

    PadRecording unkeyed;
    unkeyed.append({kAnyPhase, kA});
    EXPECT_FALSE(unkeyed.keyed());
}

TEST(PadRecordingFormat, EncodeCutsAtTheFrameCountAndRoundTrips) {
    PadRecording recording(cardWithDigest(CardIdentity::kSha256));
    for (int i = 0; i < 3; ++i) {
        recording.append({kK1, kA});
    }
    recording.append({kK2, kB});
    recording.append({kK2, kA});

    // The appended frames merge as K1:[kA x3] and K2:[kB x1, kA x1]. Cutting at one frame shortens
    // the first run to a count of 1 and drops everything after it.
    const Bytes one = recording.encode(1);
    EXPECT_EQ(one, FileBytes(recording.card()).phase(kK1).run(kA, 1).bytes);
    // The first 16 bytes are the magic "PSXPADPH", then version 1 as a little-endian uint32 at
    // byte 8, then the card kind at byte 12, which is 2 for kSha256 here.
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 16),
              (Bytes{'P', 'S', 'X', 'P', 'A', 'D', 'P', 'H', 1, 0, 0, 0, 2, 0, 0, 0}));
    // A cut of 0 means no cut, so it gives the same bytes as a cut past the 5-frame total.
    EXPECT_EQ(recording.encode(100), recording.encode(0)) << "more than the total writes everything";
    // The 48-byte header, the K1 phase (9) with its 3-frame run (7), and the K2 phase (9) with its
    // kB run (7) make 80 bytes and exactly 4 frames; the final kA run is dropped.
    EXPECT_EQ(recording.encode(4).size(), 48u + 9 + 7 + 9 + 7) << "no phase record after the last frame";

    const psx::input::DecodedPadRecording decoded = PadRecording::decode(recording.encode());
    ASSERT_TRUE(decoded.recording) << decoded.fault;
    EXPECT_EQ(decoded.recording->card(), recording.card());
    EXPECT_EQ(decoded.recording->totalFrames(), 5u);
    ASSERT_EQ(decoded.recording->segments().size(), 2u);
    EXPECT_EQ(decoded.recording->segments()[1].key, kK2);
    EXPECT_EQ(decoded.recording->segments()[1].maskAt(1), kA);
    // Segment 1 holds two frames, so index 2 lies past its end and reads as kNeutralMask.
    EXPECT_EQ(decoded.recording->segments()[1].maskAt(2), psx::input::kNeutralMask);
}

TEST(PadRecordingFormat, CardDigestIsKeptOnlyForAnImageDigest) {
    const Bytes noImage = PadRecording(cardWithDigest(CardIdentity::kNoImage)).encode();
    // Bytes 16 to 48 hold the 32-byte digest; for a kNoImage card they are written as zeros even
    // though the card was given a digest.
    EXPECT_EQ(Bytes(noImage.begin() + 16, noImage.begin() + 48), Bytes(32, 0));

    Bytes unknown = FileBytes{}.phase(kK1).run(kA, 1).bytes;
    // Byte 20 is digest byte 4, since the digest starts at header offset 16.
    unknown[20] = 0x5A;
    const psx::input::DecodedPadRecording decoded = PadRecording::decode(unknown);
    ASSERT_TRUE(decoded.recording) << decoded.fault;
    EXPECT_EQ(decoded.recording->card().kind, CardIdentity::kUnknown);
    EXPECT_EQ(decoded.recording->card().digest[4], 0x5A) << "a decoded kind-0 file keeps its stored bytes";
    EXPECT_EQ(cardWithDigest(CardIdentity::kSha256).describe(),
              "sha256 a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
}

TEST(PadRecordingFormat, DecoderNamesTheFirstFault) {
    // In this valid base file the header is followed by a phase at byte 48 (9 bytes) and a run at
    // byte 57 (7 bytes), so any record after them starts at byte 64.
    const Bytes valid = FileBytes{}.phase(kK1).run(kA, 2).bytes;
    Bytes version = valid;
    version[8] = 2;
    Bytes kind = valid;
    kind[12] = 3;
    // A run of 0xFFFFFFFF plus one more frame in the same segment overflows a 32-bit count, while
    // 0xFFFFFFFE plus 1 reaches the maximum exactly and is accepted.
    const Bytes wrapping = FileBytes{}.phase(kK1).run(kA, 0xFFFFFFFF).run(kB, 1).bytes;
    const Bytes longest = FileBytes{}.phase(kK1).run(kA, 0xFFFFFFFE).run(kB, 1).bytes;

    struct Case {
        Bytes file;
        std::string fault;
    };
    // A file shorter than 48 bytes that still holds the 8-byte magic gets a truncated-header fault
    // with its byte count. A phase with no run before the next phase, or a file that ends on such
    // a phase, is refused. A run needs 6 bytes after its tag and a phase needs 8.
    const std::vector<Case> cases{
        {Bytes(valid.begin(), valid.begin() + 8), "truncated header: 8 of 48 bytes"},
        {Bytes(valid.begin(), valid.begin() + 47), "truncated header: 47 of 48 bytes"},
        {version, "pad recording format version 2 is not supported; this build reads version 1"},
        {kind, "unknown card identity kind 3 in the header"},
        {FileBytes{}.run(kA, 1).bytes, "run record at byte 48 precedes any phase record"},
        {FileBytes{}.raw({'X'}).bytes, "unknown record tag 0x58 at byte 48"},
        {FileBytes{}.phase(kK1).phase(kK2).run(kA, 1).bytes,
         "phase record at byte 57 follows a phase that holds no frames"},
        {FileBytes{}.phase(kK1).bytes, "the recording holds no frames (or ends on a phase with none)"},
        {FileBytes{}.bytes, "the recording holds no frames (or ends on a phase with none)"},
        {FileBytes{}.phase(kK1).run(kA, 0).bytes, "zero-length run record at byte 57"},
        {FileBytes{}.phase(kK1).raw({'R', 1, 2, 3, 4}).bytes, "truncated run record at byte 57"},
        {FileBytes{}.phase(kK1).raw({'R', 1, 2, 3, 4, 5}).bytes, "truncated run record at byte 57"},
        {FileBytes{}.phase(kK1).run(kA, 1).raw({'P', 1}).bytes, "truncated phase record at byte 64"},
        {FileBytes{}.phase(kK1).run(kA, 1).raw({'P', 1, 2, 3, 4, 5, 6, 7}).bytes, "truncated phase record at byte 64"},
        {wrapping, "run record at byte 64 takes its segment past 4294967295 frames"},
    };
    for (const Case& c : cases) {
        const psx::input::DecodedPadRecording decoded = PadRecording::decode(c.file);
        EXPECT_FALSE(decoded.recording) << c.fault;
        EXPECT_EQ(decoded.fault, c.fault);
    }
    EXPECT_TRUE(PadRecording::decode(longest).recording) << "a segment of exactly 2^32 - 1 frames is whole";
    // The decoder does not merge two equal neighbouring segments; it keeps them as they are
    // stored.
    EXPECT_TRUE(PadRecording::decode(FileBytes{}.phase(kK1).run(kA, 1).phase(kK1).run(kA, 1).bytes).recording)
        << "equal neighbours are kept as stored";

    // Ten bytes of plain frames, the pre-v1 raw shape, fail the magic check.
    const Bytes raw{0xFF, 0xFF, 0xEF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(PadRecording::decode(raw).fault.starts_with(
        "not a phase-keyed pad recording: the file does not start with the PSXPADPH magic. A pre-v1 raw recording"));
    // Two bytes, or the first 7 bytes of the magic, are too short to match it, so they get the
    // same not-phase-keyed fault rather than a truncated-header fault.
    EXPECT_TRUE(PadRecording::decode(Bytes{'P', 'S'}).fault.starts_with("not a phase-keyed pad recording: "));
    EXPECT_TRUE(PadRecording::decode(Bytes(valid.begin(), valid.begin() + 7))
                    .fault.starts_with("not a phase-keyed pad recording: "));
}

class PadWriter : public ::testing::Test {
protected:
    // Opens the writer with the fixture recording's card, so the header it writes matches
    // recording.encode(); a null writer fails the test and prints the reason.
    std::unique_ptr<PadRecordingWriter> open(const std::filesystem::path& path) {
        std::string error;
        auto writer = PadRecordingWriter::open(path.c_str(), recording.card(), error);
        EXPECT_NE(writer, nullptr) << error;
        return writer;
    }
    void append(PadRecordingWriter& writer, psx::input::PadFrame frame) {
        // The frame is first appended to the in-memory recording. Its PadAppend result tells the
        // writer whether to rewrite a run count, add a run or add a segment. The writer returns
        // false once it has failed.
        EXPECT_TRUE(writer.append(frame, recording.append(frame)));
    }

    testsupport::ScratchDirectory dir{"pad-writer"};
    PadRecording recording{cardWithDigest(CardIdentity::kSha256)};
};

TEST_F(PadWriter, FileIsValidAfterEveryFrameAndARepeatRewritesTheCountInPlace) {
    // The nested directories do not exist yet, so open has to create them.
    const std::filesystem::path path = dir / "deep/er/session.pad";
    auto writer = open(path);
    for (int i = 0; i < 1000; ++i) {
        append(*writer, {kK1, kA});
        if (i == 0 || i == 499) {
            EXPECT_EQ(testsupport::readBytes(path), recording.encode()) << "after frame " << i;
        }
    }
    const Bytes written = testsupport::readBytes(path);
    // 1000 equal frames stay one run, which gives 48 + 9 + 7 = 64 bytes.
    ASSERT_EQ(written.size(), 64u);
    // The run's count is the last four bytes, little-endian 1000 (0x03E8); it is rewritten in
    // place rather than growing the file.
    EXPECT_EQ(Bytes(written.begin() + 60, written.end()), (Bytes{0xE8, 0x03, 0x00, 0x00}));

    append(*writer, {kK1, kB});
    append(*writer, {kK2, kB});
    append(*writer, {kK2, kB});
    append(*writer, {kK1, kA});
    EXPECT_EQ(testsupport::readBytes(path), recording.encode());
}

TEST_F(PadWriter, OpenFailuresNameTheirCauseAndAFailedWriterDropsFrames) {
    std::string error;
    testsupport::writeBytes(dir / "file", Bytes{1});
    // The parent path runs through a regular file, so its directory cannot be created.
    EXPECT_EQ(PadRecordingWriter::open((dir / "file/under/x.pad").c_str(), {}, error), nullptr);
    EXPECT_EQ(error, "cannot create the directory for " + (dir / "file/under/x.pad").string());
    EXPECT_EQ(PadRecordingWriter::open(dir.path().c_str(), {}, error), nullptr);
    // The text after the colon is the system error string for opening a directory as a file.
    EXPECT_EQ(error, "cannot create " + dir.path().string() + ": Is a directory");

    testsupport::LogCapture log;
    // /dev/full opens but refuses every write, so the header write fails and the sink logs that
    // later frames are lost.
    EXPECT_EQ(PadRecordingWriter::open("/dev/full", {}, error), nullptr);
    EXPECT_EQ(error, "cannot write the header of /dev/full");
    EXPECT_TRUE(
        log.contains("[padrec:error] recording sink write FAILED; frames after this point are not in the file"));

    auto writer = open(dir / "ok.pad");
    // Puts the writer into its failed state; the label is free text here.
    writer->fail("seek");
    EXPECT_FALSE(writer->append({kK1, kA}, recording.append({kK1, kA})));
    // After the failure, only the 48-byte header written at open remains in the file.
    EXPECT_EQ(testsupport::readBytes(dir / "ok.pad").size(), 48u);
}

}  // namespace
