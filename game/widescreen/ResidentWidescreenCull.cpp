/*
 * Sends two guest routines through native hooks. While a wide picture is presented, each hook
 * rewrites the routine's horizontal bound arguments and then runs the guest code to its return.
 * install registers both hooks. Each hook calls widenCullRect or widenScreenRect, which check
 * active on every call, so the routines get their own arguments when the picture is not wide or no
 * Game is loaded. drawnColumns reports the guest column span, grown on both sides by the
 * presentation plan's draw margin.
 */
#include "game/widescreen/ResidentWidescreenCull.h"

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "psx/present/projection/GuestProjection.h"

namespace vlm {
namespace {

// Guest addresses of the two routines: the overrides are keyed on them, and the originals are run
// from them.
constexpr std::uint32_t kObjectVisibilityCull = 0x80027AF0;
constexpr std::uint32_t kScreenRectPublisher = 0x80010000;

// The game draws into 512 guest columns.
constexpr std::int32_t kGuestColumns = 512;
// The widest bounds the cull's 16-bit compares can hold.
constexpr std::int32_t kCullLeft = -32768;
constexpr std::int32_t kCullRight = 32767;
// The screen rectangle reaches well past any wide picture's margin.
constexpr std::int32_t kScreenLeft = -4096;
// Both cull bounds and both screen bounds are symmetric about zero, so the widened span reaches
// equally far left and right.
constexpr std::int32_t kScreenRight = 4096;

// The signed value is stored in two's complement in the 32-bit register, so -32768 reads back as
// 0xFFFF8000.
void setArgument(Core& core, unsigned reg, std::int32_t value) { core.gpr(reg) = static_cast<std::uint32_t>(value); }

// Runs as the override: the argument registers are rewritten first, so the original routine sees
// the wide bounds, and it then runs within the current execution-budget turn.
void cullWithWideBounds(Core* machine) {
    Core& core = *machine;
    ResidentWidescreenCull::widenCullRect(core);
    psx::cpu::callOriginalToReturn(core, kObjectVisibilityCull, psx::cpu::ExecutionBudget::currentTurn(core),
                                   "object visibility cull original");
}

void publishWideScreenRect(Core* machine) {
    Core& core = *machine;
    ResidentWidescreenCull::widenScreenRect(core);
    psx::cpu::callOriginalToReturn(core, kScreenRectPublisher, psx::cpu::ExecutionBudget::currentTurn(core),
                                   "screen rect publisher original");
}

}  // namespace

void ResidentWidescreenCull::install(Core& core) {
    using psx::cpu::NativeReturn;
    // Both hooks are installed with NativeReturn::Value, the same mode for each routine.
    psx::cpu::installNativeOverride(core, kObjectVisibilityCull, "object-visibility-cull", cullWithWideBounds,
                                    NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kScreenRectPublisher, "screen-rect-publisher", publishWideScreenRect,
                                    NativeReturn::Value);
}

// Checked on every call rather than once at install, so toggling the wide presentation takes
// effect on the next call to the routine.
bool ResidentWidescreenCull::active(const Core& core) {
    return core.game != nullptr && psx::present::widePresentation(core);
}

ResidentWidescreenCull::Columns ResidentWidescreenCull::drawnColumns(const Core& core) {
    if (!active(core)) {
        return {0, kGuestColumns};
    }
    // Worked example: with a drawMargin of 64 the span is [-64, 576), 640 columns in total.
    const std::int32_t margin = core.game->guestPresentation.plan.drawMargin;
    return {-margin, kGuestColumns + margin};
}

void ResidentWidescreenCull::widenCullRect(Core& core) {
    // Only the horizontal arguments a1 and a2 change; any other register keeps what the caller
    // passed.
    if (active(core)) {
        setArgument(core, psx::hle::gpr::kA1, kCullLeft);
        setArgument(core, psx::hle::gpr::kA2, kCullRight);
    }
}

void ResidentWidescreenCull::widenScreenRect(Core& core) {
    if (active(core)) {
        setArgument(core, psx::hle::gpr::kA0, kScreenLeft);
        setArgument(core, psx::hle::gpr::kA1, kScreenRight);
    }
}

}  // namespace vlm
