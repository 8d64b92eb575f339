// What the title's disc work costs on the stub title's disc: publishing the
// movie module (reading its 510,960 bytes from the disc, their SHA-256 and
// the compare with the guest's copy) and one native transfer of a 512 KiB
// file into guest RAM. Goal: each under 10 ms. Best of several rounds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "game/cd/FileTransfer.h"
#include "game/overlay/LevelSlotImage.h"
#include "game/overlay/OverlaySlot.h"
#include "vlm/disc_machine.h"

namespace {

constexpr int kRounds = 20;
constexpr std::uint32_t kSectorBytes = 2048;
// Clear of the movie window, the transfer's destination and the stack.
constexpr std::uint32_t kNameAddress = 0x801F0000;
// The destination of the 512 KiB file moved in every round.
constexpr std::uint32_t kTransferDestination = 0x80160000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double read = 1e18;
    double digest = 1e18;
    double publish = 1e18;
    double transfer = 1e18;
};

// Puts the path string at kNameAddress for the transfer to read. A failed transfer exits with
// status 1 and its reason. The bench never uses the returned byte count.
std::uint32_t transfer(vlmtest::DiscMachine& m, const char* path, std::uint32_t destination) {
    m.putString(kNameAddress, path);
    const auto result = vlm::cd::FileTransfer::transfer(m.core(), {kNameAddress, destination});
    if (!result.ok) {
        std::fprintf(stderr, "%s did not transfer: %s\n", path, result.reason.c_str());
        std::exit(1);
    }
    return result.bytes;
}

std::vector<std::uint8_t> readFile(psx::cd::Disc& disc, const char* path) {
    const std::optional<psx::cd::IsoExtent> file = disc.findFile(path);
    // A missing file gives size 0, so the loop never runs and file is never dereferenced.
    std::vector<std::uint8_t> bytes(file ? file->size : 0);
    std::array<std::uint8_t, kSectorBytes> sector{};
    // Reads sector lba + i and copies at most the bytes still needed. The 510,960 bytes take 250
    // sectors: 249 whole sectors and 1,008 bytes of the last.
    for (std::uint32_t i = 0, copied = 0; copied < bytes.size(); ++i, copied += kSectorBytes) {
        disc.readSector(file->lba + i, sector.data());
        std::copy_n(sector.begin(), std::min<std::size_t>(kSectorBytes, bytes.size() - copied), bytes.begin() + copied);
    }
    return bytes;
}

Figures measure() {
    vlmtest::DiscMachine m;
    const vlm::OverlayModule& movie = vlm::FrontEndSlotImage::kRetailModules[1];
    const std::uint32_t window = vlm::FrontEndSlotImage::kWindow.base;
    // Loads the movie module into the window once before the slot exists, so the guest copy that
    // publication compares against is already in RAM.
    transfer(m, "\\FMV\\FMV.BIN;1", window);
    vlm::OverlaySlot slot(vlm::FrontEndSlotImage::kWindow, {movie});

    Figures figures;
    // Every round reads the file again, and each figure is the best of 20 on its own, so the bests
    // need not come from the same round.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        const std::vector<std::uint8_t> bytes = readFile(m.game->disc, "\\FMV\\FMV.BIN;1");
        figures.read = std::min(figures.read, msSince(start));

        start = Clock::now();
        std::string error;
        // Timed on its own as the digest figure; the publication below has its own timing.
        if (!slot.authenticateSource(0, bytes, error)) {
            std::fprintf(stderr, "the movie module was refused: %s\n", error.c_str());
            std::exit(1);
        }
        figures.digest = std::min(figures.digest, msSince(start));

        start = Clock::now();
        if (!slot.publish(m.core(), 0, bytes, error)) {
            std::fprintf(stderr, "the movie module was not published: %s\n", error.c_str());
            std::exit(1);
        }
        figures.publish = std::min(figures.publish, msSince(start));

        // The same file goes to the same destination every round.
        start = Clock::now();
        transfer(m, "\\TEST\\BIG.BIN;1", kTransferDestination);
        figures.transfer = std::min(figures.transfer, msSince(start));
    }
    return figures;
}

}  // namespace

int main() {
    const Figures f = measure();
    // Publication is printed as the read plus the publish step; the authentication time is shown
    // on its own and not added in.
    std::printf("title disc work on the stub title's disc, best of %d (goal: each under 10 ms)\n", kRounds);
    std::printf(
        "  movie module publication: %.3f ms: disc read %.3f ms, then SHA-256 and the guest compare of "
        "510,960 bytes %.3f ms (SHA-256 alone %.3f ms)\n",
        f.read + f.publish, f.read, f.publish, f.digest);
    std::printf("  native transfer of 512 KiB: %.3f ms\n", f.transfer);
    return 0;
}
