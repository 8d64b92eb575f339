/*
 * Decides, once per outer-loop pass, whether the frame is a cut. It does so by overriding two
 * camera routines: each override runs the game's own routine to its return and then, outside draw
 * replay, reports to the session's FrameCut. notePassEnded combines a level or area change with
 * any placement or settled mode switch seen during the pass, then clears the per-pass notes for
 * the next pass.
 */
#include "game/frame/FrameCut.h"

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "game/render/DrawReplay.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "psx/core/Core.h"

namespace vlm {
namespace {

constexpr std::uint32_t kCameraPlacement = 0x80065CD0;
constexpr std::uint32_t kCameraUpdate = 0x80068E2C;

void runOriginal(Core& core, std::uint32_t routine, std::string_view owner) {
    psx::cpu::callOriginalToReturn(core, routine, psx::cpu::ExecutionBudget::currentTurn(core), owner);
}

void cameraPlacement(Core* core) {
    runOriginal(*core, kCameraPlacement, "camera placement");
    if (!replaying(*core)) {
        session(*core).frameCut.notePlacement();
    }
}

void cameraUpdate(Core* core) {
    // Travel is read before the game's update runs, so "settled" describes the camera going into
    // this update. Travel 0 or -3 counts as settled; travel 5 does not.
    const auto travel = static_cast<std::int32_t>(core->mem_r32(guest::kCameraTravel));
    runOriginal(*core, kCameraUpdate, "camera update");
    if (!replaying(*core)) {
        const bool flag = (core->mem_r16(guest::kCameraMode) & 1) != 0;
        session(*core).frameCut.noteCameraUpdate(travel <= 0, flag);
    }
}

}  // namespace

void FrameCut::install(Core& core) {
    using psx::cpu::NativeReturn;
    psx::cpu::installNativeOverride(core, kCameraPlacement, "frame-cut-camera-placement", cameraPlacement,
                                    NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kCameraUpdate, "frame-cut-camera-update", cameraUpdate, NativeReturn::Value);
}

void FrameCut::noteCameraUpdate(bool settled, bool flag) {
    // The first update only records the bit, because cameraFlag is still empty. After that, a
    // change counts only while settled, and switched stays set until the pass ends.
    if (settled && cameraFlag && *cameraFlag != flag) {
        switched = true;
    }
    cameraFlag = flag;
}

void FrameCut::notePassEnded(Core& core) {
    const std::uint32_t level = core.mem_r32(guest::kLevelId);
    const std::uint32_t area = core.mem_r32(guest::kAreaKindTable);
    // With no earlier pass, every pass is a scene change. Otherwise, for example, level 4 followed
    // by level 5 gives scene true whatever the camera did.
    const bool scene = !hasLast || level != lastLevel || area != lastArea;
    cut = scene || placed || switched;
    keplin::debug(channel::kCut, "cut={} scene={} placed={} switched={} level={} area={:08X}", cut, scene, placed,
                  switched, level, area);
    hasLast = true;
    lastLevel = level;
    lastArea = area;
    placed = false;
    switched = false;
}

}  // namespace vlm
