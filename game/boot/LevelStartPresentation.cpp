/*
 * Keeps a native override on the level start's first presentation installed exactly when the
 * playback mode is neither 0 nor 123. arm compares that wish with what the dispatcher holds under
 * the key for the image resident at the address. Repeated arming with the same mode therefore
 * changes nothing. When it fires, the override re-checks the mode from guest memory. It then
 * zeroes both presentation words and returns 0 in v0 in place of the game's routine.
 */
#include "game/boot/LevelStartPresentation.h"

#include <optional>

#include "cpu/ImageCatalog.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/native_dispatch.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kFirstPresentation = 0x8007C278;
constexpr int kNormalPlay = 0;
constexpr int kAttractPlayback = 123;

// The key ties the override to the image resident at the address. With no image resident there is
// nothing to key on, so this is fatal.
psx::cpu::NativeKey firstPresentationKey(Core& core) {
    const std::optional<psx::cpu::ImageIdentity> image = core.imageCatalog().resolve(kFirstPresentation);
    if (!image) {
        keplin::fatal(channel::kLevelStart,
                      "refused to arm the level start's first presentation: no resident image identity at 0x{:08X}",
                      kFirstPresentation);
    }
    return {*image, kFirstPresentation};
}

}  // namespace

void LevelStartPresentation::arm(Core& core, int playbackMode) {
    const psx::cpu::NativeKey key = firstPresentationKey(core);
    const bool wanted = demoGuardForcesLoadingCard(playbackMode);
    // Already in the wanted state, so neither a second install nor the removal of an absent
    // override is tried.
    if (wanted == core.nativeDispatcher().isInstalled(key)) {
        return;
    }
    if (wanted) {
        psx::cpu::installNativeOverride(core, kFirstPresentation, "level-start-first-presentation",
                                        levelStartFirstPresentationEntry, psx::cpu::NativeReturn::Value);
    } else if (!psx::cpu::removeNativeOverride(core, kFirstPresentation)) {
        keplin::fatal(channel::kLevelStart, "failed to retire the level start's first-presentation override");
    }
}

bool LevelStartPresentation::firstPresentationInstalled(Core& core) {
    return core.nativeDispatcher().isInstalled(firstPresentationKey(core));
}

// For example, modes 5 and -1 give true, while 0 and 123 give false.
bool LevelStartPresentation::demoGuardForcesLoadingCard(int playbackMode) {
    return playbackMode != kNormalPlay && playbackMode != kAttractPlayback;
}

void LevelStartPresentation::run(Core& core) {
    // Firing in mode 0 or 123 means the installed state and the guest's stored mode disagree,
    // which is fatal.
    const auto mode = static_cast<std::int32_t>(core.mem_r32(guest::kPlaybackMode));
    if (!demoGuardForcesLoadingCard(mode)) {
        keplin::fatal(channel::kLevelStart, "the level start's first-presentation override fired with demo mode {}",
                      mode);
    }
    core.mem_w32(guest::kPresentationFirst, 0, kMappedStore);
    core.mem_w32(guest::kPresentationSecond, 0, kMappedStore);
    core.gpr(psx::hle::gpr::kV0) = 0;
}

void levelStartFirstPresentationEntry(Core* core) {
    session(*core);
    LevelStartPresentation::run(*core);
}

}  // namespace vlm
