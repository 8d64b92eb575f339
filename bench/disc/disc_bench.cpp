// Sequential and random sector reads from a CHD disc image, through the
// disc's hunk cache and its read-ahead workers.
//
//   disc_bench [image.chd]
//
// Without an image it writes a 24 MiB test disc (half incompressible, half
// compressible data) with the project's disc writer and reads that.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "keplin/log.h"
#include "psx/cd/Disc.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both kinds come from the same linear congruential step with fixed seeds, so every run writes
// identical bytes.
void writeFile(const fs::path& path, std::size_t bytes, bool compressible) {
    std::vector<char> data(bytes);
    std::uint32_t seed = compressible ? 11 : 7;
    for (std::size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The compressible file repeats a 13-byte text pattern and flips a byte's low bit only
        // when the seed's top four bits are zero, about one byte in sixteen. The other file takes
        // each seed's top byte.
        data[i] = compressible ? static_cast<char>("orvanta disc "[i % 13] ^ ((seed >> 28) == 0 ? 1 : 0))
                               : static_cast<char>(seed >> 24);
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Two 12 MiB files make the 24 MiB disc. A failed writer run returns an empty path, which main
// treats as an exit with status 1.
fs::path makeDisc(const fs::path& root) {
    fs::create_directories(root / "files");
    writeFile(root / "files" / "NOISE.BIN", 12u << 20, false);
    writeFile(root / "files" / "TEXT.BIN", 12u << 20, true);
    const fs::path image = root / "bench.chd";
    const testsupport::ToolRun run = testsupport::runMkdisc({(root / "files").string(), image.string()});
    if (run.status != 0) {
        std::fprintf(stderr, "disc_bench: the disc writer failed:\n%s\n", run.output.c_str());
        return {};
    }
    return image;
}

struct Figures {
    double seconds = 0;
    std::uint64_t sectors = 0;
};

void print(const char* what, const Figures& f) {
    // Throughput counts 2048 user bytes per sector whatever was read, so 12,000 sectors in 0.5 s
    // print 24000 sectors/s and 49.2 MB/s.
    std::printf("%-34s %8.0f sectors/s  %7.1f MB/s  (%llu sectors, %.3f s)\n", what, f.sectors / f.seconds,
                f.sectors * 2048.0 / f.seconds / 1e6, static_cast<unsigned long long>(f.sectors), f.seconds);
}

template <typename Read>
Figures timed(std::uint64_t sectors, Read read) {
    const auto start = Clock::now();
    // Stops at the first read that returns false, after printing its index.
    for (std::uint64_t i = 0; i < sectors; ++i) {
        if (!read(i)) {
            std::fprintf(stderr, "disc_bench: read %llu failed\n", static_cast<unsigned long long>(i));
            break;
        }
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), sectors};
}

}  // namespace

int main(int argc, char** argv) {
    // Non-debug log lines go to stdout, interleaved with the figures; the readReport calls below
    // report through this sink.
    keplin::set_sink([](keplin::Level level, std::string_view line) {
        if (level != keplin::Level::debug) {
            std::fprintf(stdout, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    });
    // The process id in the name keeps concurrent runs from sharing a scratch directory.
    const fs::path root = fs::temp_directory_path() / ("disc_bench-" + std::to_string(getpid()));
    fs::path image = argc > 1 ? fs::path(argv[1]) : makeDisc(root);
    if (image.empty()) {
        return 1;
    }

    {
        // The decoder alone, one thread, for comparison.
        chd_file* handle = nullptr;
        if (chd_open(image.c_str(), CHD_OPEN_READ, nullptr, &handle) != CHDERR_NONE) {
            return 1;
        }
        const chd_header* header = chd_get_header(handle);
        std::vector<std::uint8_t> hunk(header->hunkbytes);
        const auto start = Clock::now();
        // Decodes every hunk in order on this thread, with no cache or read-ahead, as the baseline
        // for the Disc figures.
        for (std::uint32_t n = 0; n < header->totalhunks; ++n) {
            chd_read(handle, n, hunk.data());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-34s %8.0f hunks/s    %7.1f us per hunk\n", "chd_read alone, every hunk",
                    header->totalhunks / seconds, seconds * 1e6 / header->totalhunks);
        chd_close(handle);
    }
    std::vector<std::uint8_t> buffer(psx::cd::Disc::kRawSectorBytes);
    std::uint32_t frames = 0;
    {
        psx::cd::Disc disc;
        if (!disc.openImage(image.string())) {
            return 1;
        }
        // Each data track overwrites frames with its end, startLba plus its length, so the last
        // data track listed sets the range every later read uses.
        for (const psx::cd::DiscTrackInfo& track : disc.tracks()) {
            if (!track.audio) {
                frames = static_cast<std::uint32_t>(track.startLba + track.frames);
            }
        }
        std::printf("image: %u data sectors in %u hunks of %u bytes\n", frames, disc.hunkCount(), disc.hunkBytes());
        print("sequential readSector (cold)", timed(frames, [&](std::uint64_t i) {
                  return disc.readSector(static_cast<std::uint32_t>(i), buffer.data());
              }));
        disc.readReport("sequential");
    }
    {
        // Each block opens its own Disc, so its first pass starts with an empty hunk cache.
        psx::cd::Disc disc;
        disc.openImage(image.string());
        print("sequential readRaw (cold)", timed(frames, [&](std::uint64_t i) {
                  return disc.readRaw(static_cast<std::uint32_t>(i), buffer.data(), buffer.size());
              }));
        // Same Disc and range as the pass above, so this pass can reuse whatever that pass left in
        // the cache.
        print("sequential readRaw (second pass)", timed(frames, [&](std::uint64_t i) {
                  return disc.readRaw(static_cast<std::uint32_t>(i), buffer.data(), buffer.size());
              }));
        disc.readReport("sequential raw, two passes");
    }
    {
        psx::cd::Disc disc;
        disc.openImage(image.string());
        // Fixed seeds keep the random addresses identical from run to run.
        std::mt19937 random(42);
        std::vector<std::uint32_t> lbas(20'000);
        for (std::uint32_t& lba : lbas) {
            lba = random() % frames;
        }
        print("random readSector",
              timed(lbas.size(), [&](std::uint64_t i) { return disc.readSector(lbas[i], buffer.data()); }));
        disc.readReport("random");
    }
    {
        // Short runs from random places: a file read after a seek.
        psx::cd::Disc disc;
        disc.openImage(image.string());
        std::mt19937 random(43);
        std::uint32_t lba = 0;
        print("random 32-sector runs", timed(32 * 500, [&](std::uint64_t i) {
                  if (i % 32 == 0) {
                      // A new start every 32 reads, drawn below frames - 32, so each 500-run
                      // sequence of 32 sectors stays inside the data range.
                      lba = random() % (frames - 32);
                  }
                  return disc.readSector(lba++, buffer.data());
              }));
        disc.readReport("random runs");
    }
    // Only the disc this program wrote is removed; an image given on the command line is left
    // alone.
    if (argc <= 1) {
        fs::remove_all(root);
    }
    return 0;
}
