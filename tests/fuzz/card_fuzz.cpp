// A memory card image as the player's card file would be, then the BIOS
// card calls a title makes on it: list every file, open, read and close
// one; then the image put back whole, as a state load puts a card back. The
// image is written to a file of its own that the card opens.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "psx/config/config.h"

namespace {

constexpr std::uint32_t kName = 0x80010000;
constexpr std::uint32_t kBuffer = 0x80020000;
constexpr std::uint32_t kDirent = 0x80030000;
constexpr unsigned kA0 = 4;
constexpr unsigned kA1 = 5;
constexpr unsigned kA2 = 6;
constexpr unsigned kV0 = 2;
constexpr unsigned kMaxListed = 16;

// B0 card calls of the BIOS.
constexpr unsigned kOpen = 0x32;
constexpr unsigned kRead = 0x34;
constexpr unsigned kClose = 0x36;
constexpr unsigned kFirstFile = 0x42;
constexpr unsigned kNextFile = 0x43;
constexpr std::uint32_t kReadMode = 1;

std::uint32_t b0(Game& game, unsigned fn, std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    Core& core = game.core;
    core.gpr(kA0) = a0;
    core.gpr(kA1) = a1;
    core.gpr(kA2) = a2;
    game.memcard.dispatchBiosB0(fn, core);
    return core.gpr(kV0);
}

std::uint32_t guestText(Core& core, std::uint32_t address, std::string_view text) {
    fuzzing::putGuestBytes(core, address, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/orvanta-fuzz-card-" + std::to_string(::getpid()) + ".mcr";
    Game& game = fuzzing::machine();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // A fresh card object per input, so nothing the last image left stays.
    game.memcard.~Memcard();
    new (&game.memcard) Memcard();
    game.memcard.attach(game.hle, game.hostIdentity());
    psx::config::set_runtime("ORVANTA_CARD", path);
    game.memcard.init();
    (void)game.memcard.snapshot();

    Core& core = game.core;
    unsigned listed = 0;
    for (std::uint32_t found = b0(game, kFirstFile, guestText(core, kName, "bu00:*"), kDirent);
         found != 0 && listed < kMaxListed; found = b0(game, kNextFile, kDirent)) {
        ++listed;
    }
    const std::uint32_t fd = b0(game, kOpen, guestText(core, kName, "bu00:BASLUS-00000FUZZ"), kReadMode);
    if (fd != 0xFFFFFFFF) {
        b0(game, kRead, fd, kBuffer, 0x2000);
        b0(game, kClose, fd);
    }
    const psx::input::CardSnapshot card = game.memcard.snapshot();
    std::string cause;
    if (game.memcard.isOpen() && card.bytes.size() == psx::platform::card::kImageBytes &&
        !game.memcard.replaceImage(std::span<const std::uint8_t, psx::platform::card::kImageBytes>(card.bytes),
                                   cause)) {
        std::abort();
    }
    return 0;
}
