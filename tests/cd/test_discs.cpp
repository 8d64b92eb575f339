/*
 * Builds the test images once per process with the project's disc writer, in a scratch directory,
 * and provides copies that the image tool can change. discs() writes the source files (fixed byte
 * patterns and tone PCM) and runs the writer twice. bigDisc() and the copy helpers place their
 * outputs under that same root, so each of them calls discs() first. The expected file contents
 * are kept beside the paths so tests can compare the bytes they read back.
 */
#include "cd/test_discs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/files.h"
#include "support/source_material.h"
#include "support/tool_run.h"

namespace cdtest {
namespace fs = std::filesystem;
using testsupport::patternBytes;
using testsupport::tones;
using testsupport::writeBytes;
using testsupport::writePcm;

namespace {

// Fails the calling test on a nonzero status, showing the first two words and the output; words
// must hold at least two entries.
void run(const std::vector<std::string>& words) {
    const testsupport::ToolRun result = testsupport::runProgram(words);
    ASSERT_EQ(result.status, 0) << words[0] << " " << words[1] << "\n" << result.output;
}

Discs makeDiscs(const fs::path& root) {
    Discs d;
    d.root = root;
    d.systemCnf = patternBytes(40, 3);
    d.level1 = patternBytes(5000, 1);
    const fs::path source = d.root / "data";
    writeBytes(source / "SYSTEM.CNF", d.systemCnf);
    writeBytes(source / "DATA" / "LEVEL1.BIN", d.level1);
    writeBytes(source / "EMPTY.BIN", {});
    Bytes chunks;
    for (std::uint32_t chunk = 0; chunk < 20; ++chunk) {
        const Bytes payload = patternBytes(2048, 100 + chunk);
        chunks.insert(chunks.end(), payload.begin(), payload.end());
    }
    writeBytes(d.root / "chunks.bin", chunks);
    writePcm(d.root / "movie.pcm", tones(4032 * 2 + 1000, 1));
    writePcm(d.root / "st8.pcm", tones(1008 * 3, 2));
    writePcm(d.root / "st4.pcm", tones(2016 * 2, 2));
    d.data = d.root / "data.chd";
    // The data image uses 4,896-byte hunks and 400 data frames. Each --xa declares one XA file
    // with its format and PCM source, and the movie also interleaves the 20 video chunks.
    const testsupport::ToolRun dataRun = testsupport::runMkdisc({"--hunk-bytes",  "4896",
                                                                 "--data-frames", "400",
                                                                 "--xa",          "\\MOVIES\\intro.str;1",
                                                                 "--format",      "mono4",
                                                                 "--pcm",         (d.root / "movie.pcm").string(),
                                                                 "--video",       (d.root / "chunks.bin").string(),
                                                                 "--xa",          "XA/ST8.XA",
                                                                 "--format",      "stereo8",
                                                                 "--pcm",         (d.root / "st8.pcm").string(),
                                                                 "--xa",          "XA/ST4.XA",
                                                                 "--format",      "stereo4",
                                                                 "--rate",        "18900",
                                                                 "--pcm",         (d.root / "st4.pcm").string(),
                                                                 source.string(), d.data.string()});
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function and
    // this one returns Discs.
    EXPECT_EQ(dataRun.status, 0) << dataRun.output;

    writeBytes(d.root / "small" / "SYSTEM.CNF", d.systemCnf);
    // 100.5 sectors of samples, so the audio track ends in a half-filled frame.
    d.cdda = patternBytes(100 * 2352 + 2352 / 2, 2);
    writeBytes(d.root / "cdda.pcm", d.cdda);
    d.twoTrack = d.root / "two-track.chd";
    // A 301-frame data track holding only SYSTEM.CNF, followed by the audio track.
    const testsupport::ToolRun twoTrackRun =
        testsupport::runMkdisc({"--data-frames", "301", "--audio-track", (d.root / "cdda.pcm").string(),
                                (d.root / "small").string(), d.twoTrack.string()});
    EXPECT_EQ(twoTrackRun.status, 0) << twoTrackRun.output;
    return d;
}

BigDisc makeBigDisc() {
    BigDisc d;
    d.big.resize(2 * 1024 * 1024);
    for (std::size_t i = 0; i < d.big.size(); ++i) {
        // The high bits change every 2,048 bytes, so a sector read from the wrong place does not
        // match.
        d.big[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
    }
    const fs::path source = discs().root / "big";
    writeBytes(source / "BIG.BIN", d.big);
    // HUGE.BIN is zeros, one byte over 2 MiB.
    writeBytes(source / "HUGE.BIN", Bytes(d.big.size() + 1));
    d.image = discs().root / "big.chd";
    const testsupport::ToolRun run = testsupport::runMkdisc({source.string(), d.image.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    return d;
}

// Removed again when the process that wrote them ends.
struct OwnedDiscs {
    // Declared first, so the directory exists before makeDiscs runs; members initialise in
    // declaration order.
    testsupport::ScratchDirectory root{"cd_discs"};
    Discs discs = makeDiscs(root.path());
};

}  // namespace

const Discs& discs() {
    // A function-local static, built on the first call and kept for the life of the process.
    static const OwnedDiscs owned;
    return owned.discs;
}

const BigDisc& bigDisc() {
    static const BigDisc built = makeBigDisc();
    return built;
}

fs::path uncompressedCopy(const fs::path& disc, const std::string& name) {
    const fs::path out = discs().root / (name + ".chd");
    // Removes any earlier output so each call copies afresh from disc.
    fs::remove(out);
    run({"chdman", "copy", "-i", disc.string(), "-o", out.string(), "-c", "none"});
    return out;
}

fs::path withTrackMetadata(const fs::path& disc, const std::string& name, const char* text) {
    const fs::path out = uncompressedCopy(disc, name);
    // Deletes the CHT2 metadata at index 0, the first track's record.
    run({"chdman", "delmeta", "-i", out.string(), "-t", "CHT2", "-ix", "0"});
    if (text != nullptr) {
        const fs::path value = discs().root / (name + ".meta");
        // strlen leaves the terminating NUL out of the stored value.
        writeBytes(value, Bytes(text, text + std::strlen(text)));
        run({"chdman", "addmeta", "-i", out.string(), "-t", "CHT2", "-ix", "0", "-vf", value.string()});
    }
    return out;
}

}  // namespace cdtest
