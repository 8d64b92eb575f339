#include "cd/test_discs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "mkdisc/run_mkdisc.h"

extern char** environ;

namespace cdtest {
namespace fs = std::filesystem;

Bytes patternBytes(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

std::vector<std::int16_t> tones(std::size_t frames, unsigned channels) {
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            samples[i * channels + c] = static_cast<std::int16_t>(
                std::lround((12000.0 - 5000.0 * c) * std::sin(static_cast<double>(i) * (0.031 + 0.02 * c))));
        }
    }
    return samples;
}

fs::path scratchDirectory(const std::string& name) {
    const fs::path path = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

void writePcm(const fs::path& path, const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (const std::int16_t sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(sample));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    writeFile(path, bytes);
}

void run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << words[0];
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << words[0] << " " << words[1];
}

Discs makeDiscs() {
    Discs d;
    d.root = scratchDirectory("cd_discs");
    d.systemCnf = patternBytes(40, 3);
    d.level1 = patternBytes(5000, 1);
    const fs::path source = d.root / "data";
    writeFile(source / "SYSTEM.CNF", d.systemCnf);
    writeFile(source / "DATA" / "LEVEL1.BIN", d.level1);
    writeFile(source / "EMPTY.BIN", {});
    Bytes chunks;
    for (std::uint32_t chunk = 0; chunk < 20; ++chunk) {
        const Bytes payload = patternBytes(2048, 100 + chunk);
        chunks.insert(chunks.end(), payload.begin(), payload.end());
    }
    writeFile(d.root / "chunks.bin", chunks);
    writePcm(d.root / "movie.pcm", tones(4032 * 2 + 1000, 1));
    writePcm(d.root / "st8.pcm", tones(1008 * 3, 2));
    writePcm(d.root / "st4.pcm", tones(2016 * 2, 2));
    d.data = d.root / "data.chd";
    const orvanta::test::ToolRun dataRun = orvanta::test::runMkdisc(
        {"--hunk-bytes", "4896", "--data-frames", "400", "--xa", "\\MOVIES\\intro.str;1", "--format", "mono4", "--pcm",
         (d.root / "movie.pcm").string(), "--video", (d.root / "chunks.bin").string(), "--xa", "XA/ST8.XA", "--format",
         "stereo8", "--pcm", (d.root / "st8.pcm").string(), "--xa", "XA/ST4.XA", "--format", "stereo4", "--rate",
         "18900", "--pcm", (d.root / "st4.pcm").string(), source.string(), d.data.string()});
    EXPECT_EQ(dataRun.status, 0) << dataRun.output;

    writeFile(d.root / "small" / "SYSTEM.CNF", d.systemCnf);
    d.cdda = patternBytes(100 * 2352 + 2352 / 2, 2);
    writeFile(d.root / "cdda.pcm", d.cdda);
    d.twoTrack = d.root / "two-track.chd";
    const orvanta::test::ToolRun twoTrackRun =
        orvanta::test::runMkdisc({"--data-frames", "301", "--audio-track", (d.root / "cdda.pcm").string(),
                                  (d.root / "small").string(), d.twoTrack.string()});
    EXPECT_EQ(twoTrackRun.status, 0) << twoTrackRun.output;
    return d;
}

BigDisc makeBigDisc() {
    BigDisc d;
    d.big.resize(2 * 1024 * 1024);
    for (std::size_t i = 0; i < d.big.size(); ++i)
        d.big[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
    const fs::path source = discs().root / "big";
    writeFile(source / "BIG.BIN", d.big);
    writeFile(source / "HUGE.BIN", Bytes(d.big.size() + 1));
    d.image = discs().root / "big.chd";
    const orvanta::test::ToolRun run = orvanta::test::runMkdisc({source.string(), d.image.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    return d;
}

// Removed again when the process that wrote them ends.
struct OwnedDiscs {
    Discs discs = makeDiscs();
    ~OwnedDiscs() {
        std::error_code ignored;
        fs::remove_all(discs.root, ignored);
    }
};

}  // namespace

const Discs& discs() {
    static const OwnedDiscs owned;
    return owned.discs;
}

const BigDisc& bigDisc() {
    static const BigDisc built = makeBigDisc();
    return built;
}

fs::path uncompressedCopy(const fs::path& disc, const std::string& name) {
    const fs::path out = discs().root / (name + ".chd");
    fs::remove(out);
    run({"chdman", "copy", "-i", disc.string(), "-o", out.string(), "-c", "none"});
    return out;
}

fs::path withTrackMetadata(const fs::path& disc, const std::string& name, const char* text) {
    const fs::path out = uncompressedCopy(disc, name);
    run({"chdman", "delmeta", "-i", out.string(), "-t", "CHT2", "-ix", "0"});
    if (text != nullptr) {
        const fs::path value = discs().root / (name + ".meta");
        writeFile(value, Bytes(text, text + std::strlen(text)));
        run({"chdman", "addmeta", "-i", out.string(), "-t", "CHT2", "-ix", "0", "-vf", value.string()});
    }
    return out;
}

}  // namespace cdtest
