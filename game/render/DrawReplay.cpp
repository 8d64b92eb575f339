/*
 * Connects the replay frame to the game's draw section. beginUpdate arms one replay per logic
 * frame, the draw-section override calls beforeDraw just before running the guest routine, and
 * endFrame closes each resident frame. Only the first draw after an update samples and replays. A
 * change of update mode, or a frame that drew nothing, makes the replay forget its history, so no
 * in-between pairs frames of different kinds.
 */
#include "game/render/DrawReplay.h"

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "game/frame/FrameDriver.h"
#include "game/runtime/guest_addresses.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"

namespace vlm {
namespace {

// Returns null when no game is loaded or its frame driver is not this title's FrameDriver. The
// override then just runs the guest routine.
DrawReplay* titleReplay(Core& core) {
    if (core.game == nullptr) {
        return nullptr;
    }
    auto* driver = dynamic_cast<FrameDriver*>(core.game->frameDriver.get());
    return driver != nullptr ? &driver->drawReplay() : nullptr;
}

void drawMode(Core* core) {
    if (DrawReplay* replay = titleReplay(*core)) {
        replay->beforeDraw(*core);
    }
    psx::cpu::callOriginalToReturn(*core, guest::kDrawSection, psx::cpu::ExecutionBudget::currentTurn(*core),
                                   "draw section");
}

}  // namespace

DrawReplay::DrawReplay(Core& core)
    : motion(core), replay(section, motion.motionTracks(), motion.motionSources(), nullptr) {}

void DrawReplay::install(Core& core) {
    psx::cpu::installNativeOverride(core, guest::kDrawSection, "draw-section", drawMode, psx::cpu::NativeReturn::Value);
}

void DrawReplay::beginUpdate(bool alternate) {
    // The alternate update draws one more step, so a sample taken in the other mode is dropped
    // rather than paired.
    if (alternate != lastMode) {
        replay.forget();
    }
    lastMode = alternate;
    section.alternateUpdate = alternate;
    updatePending = true;
}

void DrawReplay::beforeDraw(Core& core) {
    // A second draw in the same logic frame finds updatePending cleared and runs without sampling
    // or replaying.
    if (!updatePending) {
        return;
    }
    updatePending = false;
    drewThisFrame = true;
    replay.beforeDraw(core);
}

void DrawReplay::endFrame() {
    // A frame with no draw leaves a gap, so the previous sample would pair across it if kept.
    if (!drewThisFrame) {
        replay.forget();
    }
    drewThisFrame = false;
    updatePending = false;
}

bool replaying(Core& core) {
    const DrawReplay* replay = titleReplay(core);
    return replay != nullptr && replay->replaying();
}

}  // namespace vlm
