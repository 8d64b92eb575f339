/*
 * Serves the game's file routines from the disc image. The transfer override takes the name
 * pointer and destination from a0 and a1. It checks both lie in guest RAM, looks the file up,
 * checks it fits below the end of RAM, puts the guest in CD mode, then copies sector by sector.
 * Translated code over the written span is dropped in one notification. The load override calls
 * the guest transfer entry up to three times, retrying only while the guest's retry flag is 1.
 * Both report a byte count in v0, where 0 means failure.
 */
#include "game/cd/FileTransfer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "cpu/ImageCatalog.h"
#include "cpu/native_dispatch.h"
#include "game/execution/guest_calls.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"

namespace vlm::cd {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

constexpr std::uint32_t kTransferRoutine = 0x80082608;
constexpr std::uint32_t kLoadRoutine = 0x80082728;
constexpr std::uint32_t kCdModeRoutine = 0x80090D40;
constexpr std::uint32_t kCdModeReturn = 0x80082618;
constexpr std::uint32_t kTransferReturn = 0x80082750;
constexpr std::uint32_t kCdModeCommand = 11;

// KSEG0's view of the 2 MiB main RAM.
constexpr std::uint32_t kRamBegin = 0x80000000;
constexpr std::uint32_t kRamEnd = 0x80200000;
constexpr std::uint32_t kSectorBytes = 2048;

// The range is half-open: 0x80200000 itself is outside. Only KSEG0 addresses pass, so other
// aliases of the same RAM are refused.
bool inGuestRam(std::uint32_t address) { return address >= kRamBegin && address < kRamEnd; }

FileTransfer::Result refused(std::string reason) { return {.ok = false, .bytes = 0, .reason = std::move(reason)}; }

psx::cd::Disc& disc(Core& core) {
    if (core.game == nullptr) {
        keplin::fatal(channel::kFile, "a CD file transfer ran on a machine without a Game and its disc");
    }
    return core.game->disc;
}

// Translated code over bytes a transfer wrote is stale, whether or not the
// whole file arrived.
void dropCodeOver(Core& core, std::uint32_t destination, std::uint32_t bytes) {
    // With nothing written there is nothing to invalidate, and an empty range is never notified.
    if (bytes == 0) {
        return;
    }
    // The notified range is physical, [begin, begin + bytes).
    const std::uint32_t begin = psx::core::physicalOf(destination);
    psx::cpu::notifyExecutableWrite(core, {begin, begin + bytes}, psx::cpu::ExecutableWriteSource::module_load);
}

void enterCdMode(Core& core) {
    // Both words are cleared before the guest's CD-mode routine is called with command 11 and
    // three zero words. That call returns to the point inside the transfer routine.
    core.mem_w32(guest::kTransferStatus, 0, kMappedStore);
    core.mem_w32(guest::kTransferProgress, 0, kMappedStore);
    const std::array<std::uint32_t, 4> arguments{kCdModeCommand, 0, 0, 0};
    callGuestToReturn(core,
                      {.site = {kCdModeRoutine, kCdModeReturn}, .arguments = arguments, .owner = "Velmora CD mode"});
}

void transferFile(Core* machine) {
    Core& core = *machine;
    // a0 carries the guest address of the disc name, a1 the destination.
    const FileTransfer::Request request{core.gpr(psx::hle::gpr::kA0), core.gpr(psx::hle::gpr::kA1)};
    const FileTransfer::Result result = FileTransfer::transfer(core, request);
    if (!result.ok) {
        keplin::error(channel::kFile, "refused 0x{:08X} -> 0x{:08X}: {}", request.name, request.destination,
                      result.reason);
    }
    // A refusal carries 0 bytes, so the guest sees its failure value.
    core.gpr(psx::hle::gpr::kV0) = result.bytes;
}

void loadFile(Core* machine) {
    Core& core = *machine;
    const std::uint32_t name = core.gpr(psx::hle::gpr::kA0);
    const std::uint32_t destination = core.gpr(psx::hle::gpr::kA1);
    // Cleared first so that a 1 left by an earlier load cannot cause a retry here.
    core.mem_w32(guest::kTransferRetry, 0, kMappedStore);
    const std::array<std::uint32_t, 2> arguments{name, destination};
    for (std::uint32_t attempt = 1; attempt <= FileTransfer::kMaxAttempts; ++attempt) {
        // Each attempt calls the guest transfer entry, so whatever is installed at that address
        // serves it.
        const std::uint32_t bytes = callGuestToReturn(
            core,
            {.site = {kTransferRoutine, kTransferReturn}, .arguments = arguments, .owner = "Velmora file transfer"});
        if (bytes != 0) {
            core.gpr(psx::hle::gpr::kV0) = bytes;
            return;
        }
        // Only a flag of exactly 1 earns another try; any other value gives up at once. At most
        // kMaxAttempts (3) reads are made.
        if (core.mem_r32(guest::kTransferRetry) != 1) {
            break;
        }
        keplin::warn(channel::kFile, "transfer attempt {} of {} read nothing for 0x{:08X}", attempt,
                     FileTransfer::kMaxAttempts, name);
    }
    keplin::error(channel::kFile, "gave up on 0x{:08X} -> 0x{:08X} after at most {} attempts", name, destination,
                  FileTransfer::kMaxAttempts);
    // Every path out of the loop without a nonzero count reports failure as 0.
    core.gpr(psx::hle::gpr::kV0) = 0;
}

}  // namespace

void FileTransfer::install(Core& core) {
    using psx::cpu::NativeReturn;
    psx::cpu::installNativeOverride(core, kTransferRoutine, "cd-file-transfer", transferFile, NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kLoadRoutine, "cd-load-file", loadFile, NativeReturn::Value);
}

FileTransfer::Result FileTransfer::transfer(Core& core, const Request& request) {
    if (!inGuestRam(request.name)) {
        return refused("the path pointer is not guest RAM");
    }
    if (!inGuestRam(request.destination)) {
        return refused("the destination is not guest RAM");
    }
    const std::string name = guestPath(core, request.name);
    if (name.empty()) {
        return refused("the path is empty or longer than a disc name can be");
    }
    const std::optional<psx::cd::IsoExtent> file = disc(core).findFile(name);
    if (!file) {
        return refused("the disc has no such file");
    }
    // Written as kRamEnd - destination so the sum cannot overflow, since destination is already
    // known to be below kRamEnd. For example, destination 0x801F0000 leaves 0x10000 bytes, so a
    // 0x10001-byte file is refused.
    if (file->size > kRamEnd - request.destination) {
        return refused("the file does not fit in guest RAM at that destination");
    }
    // CD mode is entered only once every check has passed, so a refusal up to here changes no
    // guest state.
    enterCdMode(core);

    std::array<std::uint8_t, kSectorBytes> sector{};
    std::uint32_t copied = 0;
    // An empty file reads no sector at all.
    for (std::uint32_t lba = file->lba; copied < file->size; ++lba) {
        if (!disc(core).readSector(lba, sector.data())) {
            dropCodeOver(core, request.destination, copied);
            return refused("a sector of the file could not be read");
        }
        // The last sector supplies only the remainder. A 5000-byte file copies 2048, 2048, then
        // 904 bytes.
        const std::uint32_t length = std::min(kSectorBytes, file->size - copied);
        for (std::uint32_t i = 0; i < length; ++i) {
            // Unnotified writes are used because invalidation happens once for the whole span
            // afterwards, not per byte.
            core.mem_w8_unnotified(request.destination + copied + i, sector[i]);
        }
        copied += length;
    }
    dropCodeOver(core, request.destination, copied);
    // An empty file reports 1 so the game does not take it as a failed read.
    return {.ok = true, .bytes = file->size == 0 ? 1 : file->size, .reason = {}};
}

}  // namespace vlm::cd
