// tools/psx_pad.py migrate: a raw recording becomes a file the decoder
// takes, with one unkeyed segment and the card left unknown.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "psx/input/PadRecording.h"
#include "support/files.h"
#include "support/tool_run.h"

namespace {

using psx::input::PadRecording;

// Runs the Python tool through testsupport::runProgram with the "migrate" subcommand, the raw
// input path and the output path; the returned ToolRun carries the exit status and the captured
// output that the tests check.
testsupport::ToolRun migrate(const std::filesystem::path& raw, const std::filesystem::path& out) {
    return testsupport::runProgram(
        {"python3", std::string(ORVANTA_SOURCE_DIR) + "/tools/psx_pad.py", "migrate", raw.string(), out.string()});
}

TEST(PadMigrate, ARawRecordingBecomesOneUnkeyedSegmentTheDecoderTakes) {
    testsupport::ScratchDirectory dir("pad-migrate");
    // These are four little-endian uint16 frames: FF FF, FF BF, FF BF and F7 FF read as 0xFFFF,
    // 0xBFFF, 0xBFFF and 0xFFF7.
    const std::vector<std::uint8_t> raw{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xBF, 0xF7, 0xFF};
    testsupport::writeBytes(dir / "old.raw", raw);
    // The raw bytes must fail to decode on their own, so a passing decode below can only come from
    // the migration.
    ASSERT_FALSE(PadRecording::decode(raw).recording) << "the decoder itself refuses a raw file";

    const testsupport::ToolRun run = migrate(dir / "old.raw", dir / "new.pad");
    ASSERT_EQ(run.status, 0) << run.output;
    const psx::input::DecodedPadRecording decoded = PadRecording::decode(testsupport::readBytes(dir / "new.pad"));
    ASSERT_TRUE(decoded.recording) << decoded.fault;
    const PadRecording& recording = *decoded.recording;
    EXPECT_EQ(recording.card().kind, psx::input::CardIdentity::kUnknown);
    EXPECT_FALSE(recording.keyed());
    ASSERT_EQ(recording.segments().size(), 1u);
    EXPECT_EQ(recording.totalFrames(), 4u);
    std::vector<std::uint16_t> masks;
    for (std::uint32_t i = 0; i < 4; ++i) {
        masks.push_back(recording.segments()[0].maskAt(i));
    }
    EXPECT_EQ(masks, (std::vector<std::uint16_t>{0xFFFF, 0xBFFF, 0xBFFF, 0xFFF7}));
    // Equal neighbouring frames merge into one run, so 0xFFFF once, 0xBFFF twice and 0xFFF7 once
    // give three runs over four frames.
    EXPECT_EQ(recording.segments()[0].runs.size(), 3u);
}

TEST(PadMigrate, UnusableInputIsRefusedAndNothingIsWritten) {
    testsupport::ScratchDirectory dir("pad-migrate");
    testsupport::writeBytes(dir / "odd.raw", std::vector<std::uint8_t>{1, 2, 3});
    testsupport::writeBytes(dir / "empty.raw", std::vector<std::uint8_t>{});
    struct Case {
        const char* raw;
        std::string says;
    };
    // Each case pairs an input with a fragment of the tool's message: three bytes leave half a
    // frame over, zero bytes hold no frame, and a missing file cannot be read.
    const Case cases[] = {
        {"odd.raw", "the raw recording is 3 bytes, not a whole number of uint16 frames"},
        {"empty.raw", "the raw recording holds no frames"},
        {"missing.raw", "cannot read " + (dir / "missing.raw").string()},
    };
    for (const Case& c : cases) {
        const testsupport::ToolRun run = migrate(dir / c.raw, dir / "out.pad");
        EXPECT_EQ(run.status, 1) << c.raw;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // All three refusals write to the same out.pad, so its absence shows that none of them wrote
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pad"));
    // Run without a subcommand, the tool exits with status 2, which differs from the status 1 of a
    // refused input.
    EXPECT_EQ(testsupport::runProgram({"python3", std::string(ORVANTA_SOURCE_DIR) + "/tools/psx_pad.py"}).status, 2);
}

}  // namespace
