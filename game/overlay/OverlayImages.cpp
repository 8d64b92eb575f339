/*
 * Wraps the game's module loader in a native override that watches loads into the two overlay
 * windows. For a load of a listed module, the file is read from the disc and authenticated first.
 * The game's own loader then runs, and the result is published as the window's code image, after
 * which the module's own overrides are installed. A load of an unlisted file into a window retires
 * the window instead, and loads to any other address go straight to the game's loader.
 */
#include "game/overlay/OverlayImages.h"

#include <array>
#include <optional>
#include <string>

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "game/execution/guest_calls.h"
#include "game/fmv/GuestMoviePlayer.h"
#include "game/overlay/LevelSlotImage.h"
#include "game/runtime/Session.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr std::uint32_t kModuleLoader = 0x80082508;
constexpr std::uint32_t kSectorBytes = 2048;
constexpr std::string_view kMovieModule = "FMV/FMV.BIN";
constexpr std::string_view kMemoryModule = "BITS/MEMORY.BIN";

template <std::size_t N>
std::vector<OverlayModule> tableOf(const std::array<OverlayModule, N>& modules) {
    return {modules.begin(), modules.end()};
}

void runGameLoader(Core& core) {
    psx::cpu::callOriginalToReturn(core, kModuleLoader, psx::cpu::ExecutionBudget::currentTurn(core),
                                   "Velmora file loader original");
}

// The module's file as the disc holds it, read before the game loads it.
std::vector<std::uint8_t> readModule(Core& core, const OverlaySlot& slot, std::size_t index) {
    const OverlayModule& module = slot.module(index);
    psx::cd::Disc& disc = core.game->disc;
    const std::optional<psx::cd::IsoExtent> file = disc.findFile(module.discPath);
    // The disc's file size must equal the table's exactly, so a differently sized file aborts
    // before any sector is read.
    if (!file || file->size != module.size) {
        keplin::fatal(channel::kOverlay, "{} lookup refused: expected {} bytes at {}", module.hostPath, module.size,
                      module.discPath);
    }
    std::vector<std::uint8_t> bytes(module.size);
    std::array<std::uint8_t, kSectorBytes> sector{};
    // Sectors are read on from the file's first LBA, with the last one copied only in part.
    // Example: a 0x362C-byte module (13868 bytes) takes seven sectors, six whole plus 1580 bytes
    // of the seventh.
    for (std::uint32_t i = 0, copied = 0; copied < bytes.size(); ++i) {
        if (!disc.readSector(file->lba + i, sector.data())) {
            keplin::fatal(channel::kOverlay, "{} sector {} could not be read", module.hostPath, i);
        }
        const std::size_t length = std::min<std::size_t>(kSectorBytes, bytes.size() - copied);
        std::copy_n(sector.begin(), length, bytes.begin() + copied);
        copied += static_cast<std::uint32_t>(length);
    }
    std::string error;
    // Authentication runs here, so a bad disc image aborts before the game's loader transfers it;
    // publish checks the same bytes again.
    if (!slot.authenticateSource(index, bytes, error)) {
        keplin::fatal(channel::kOverlay, "{} disc image refused before guest transfer: {}", module.hostPath, error);
    }
    return bytes;
}

// The overrides that live in a front-end module follow it in.
void installModuleOverrides(Core& core, std::string_view hostPath) {
    // These overrides are installed only after publication, so they apply to the module now
    // resident in the window.
    if (hostPath == kMovieModule) {
        fmv::GuestMoviePlayer::install(core);
    } else if (hostPath == kMemoryModule) {
        session(core).memoryScreen.install(core);
    }
}

void observeFileLoad(Core* machine) {
    Core& core = *machine;
    const std::uint32_t name = core.gpr(psx::hle::gpr::kA0);
    const std::uint32_t destination = core.gpr(psx::hle::gpr::kA1);
    // Only the destination decides whether a load is watched: a destination that is no window's
    // base goes straight to the game's loader.
    OverlaySlot* slot = session(core).overlayImages.slotAt(destination);
    if (slot == nullptr) {
        runGameLoader(core);
        return;
    }
    const std::optional<std::size_t> index = slot->matchLoad(core, name, destination);
    std::vector<std::uint8_t> bytes;
    // The disc bytes are taken before the loader runs, because publish later compares them with
    // what the loader put in guest RAM.
    if (index) {
        bytes = readModule(core, *slot, *index);
    }
    runGameLoader(core);
    // A load that names no listed module still overwrites the window, so the window's earlier
    // image is retired rather than left registered.
    if (!index) {
        keplin::info(channel::kOverlay, "slot 0x{:08X} loaded non-module '{}'; identity retired", destination,
                     guestPath(core, name));
        slot->retire(core);
        return;
    }
    const OverlayModule& module = slot->module(*index);
    std::string error;
    if (!slot->publish(core, *index, bytes, error)) {
        keplin::fatal(channel::kOverlay, "{} image publication refused: {}", module.hostPath, error);
    }
    installModuleOverrides(core, module.hostPath);
    if (!slot->active()) {
        keplin::fatal(channel::kOverlay, "published image at 0x{:08X} has no active identity", destination);
    }
    keplin::info(channel::kOverlay, "published {} image {}:{} at 0x{:08X}, {} bytes ({}, guest copy compared)",
                 module.hostPath, slot->identity().id, slot->identity().generation, destination, bytes.size(),
                 module.checkedBy());
}

}  // namespace

OverlayImages::OverlayImages()
    : OverlayImages(tableOf(LevelSlotImage::kRetailModules), tableOf(FrontEndSlotImage::kRetailModules)) {}

OverlayImages::OverlayImages(std::vector<OverlayModule> levelModules, std::vector<OverlayModule> frontEndModules)
    : level(LevelSlotImage::kWindow, std::move(levelModules)),
      frontEnd(FrontEndSlotImage::kWindow, std::move(frontEndModules)) {}

void OverlayImages::installLoadObserver(Core& core) {
    psx::cpu::installNativeOverride(core, kModuleLoader, "overlay-image-loader", observeFileLoad,
                                    psx::cpu::NativeReturn::Value);
}

OverlaySlot* OverlayImages::slotAt(std::uint32_t base) {
    if (base == level.window().base) {
        return &level;
    }
    if (base == frontEnd.window().base) {
        return &frontEnd;
    }
    return nullptr;
}

}  // namespace vlm
