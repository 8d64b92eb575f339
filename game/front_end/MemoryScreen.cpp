/*
 * Replaces the memory module's screen routine with a native override that the guest re-enters once
 * per display field inside a field-spanning call. The first entry runs the screen's open and card
 * routines and sets a field countdown. Each later entry runs the update, draw and section
 * routines, subtracts the fields the guest counted, starts the fade as the countdown crosses the
 * closing span, and cuts the countdown short on card events. Entries with fields left publish a
 * barrier and exit execution at the screen's address; the one reaching zero clears active and
 * returns result in v0.
 */
#include "game/front_end/MemoryScreen.h"

#include <algorithm>
#include <array>

#include "cpu/execution.h"
#include "cpu/native_dispatch.h"
#include "game/execution/GuestRegisters.h"
#include "game/execution/guest_calls.h"
#include "game/frame/GraphicsSync.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr std::string_view kOwner = "memory screen";

constexpr std::uint32_t kOpenScreen = 0x800D6614;
constexpr std::uint32_t kOpenCard = 0x8003D084;
constexpr std::uint32_t kUpdateScreen = 0x800775CC;
constexpr std::uint32_t kDrawScreen = 0x8003E8B4;

constexpr std::uint16_t kCardDoneBit = 1u << 3;
// Card events from this value on, with the card status up to the other,
// close a screen that has run for a while.
constexpr std::uint16_t kClosingEventsFrom = 0x1000;
constexpr std::uint16_t kClosingStatusUpTo = 0x0FFF;

constexpr std::int32_t kLongScreen = 600;
constexpr std::int32_t kShortScreen = 300;
// The fade-out takes the screen's last 24 fields.
constexpr std::int32_t kClosingFields = 24;
constexpr std::uint32_t kFadeOut = 12;
constexpr std::uint32_t kDrawOffset = static_cast<std::uint32_t>(-8);

void run(Core& core, std::uint32_t routine, std::array<std::uint32_t, 4> arguments) {
    callGuestToReturn(core, {.site = {routine, MemoryScreen::kScreen}, .arguments = arguments, .owner = kOwner});
}

void screenOverride(Core* machine) {
    Core& core = *machine;
    session(core).memoryScreen.enter(core);
}

}  // namespace

void MemoryScreen::install(Core& core) {
    active = false;
    psx::cpu::installNativeOverride(core, kScreen, "memory-screen", screenOverride, psx::cpu::NativeReturn::Value);
}

void MemoryScreen::enter(Core& core) {
    if (!session(core).fieldCallActive) {
        keplin::fatal(channel::kFrame, "memory screen 0x{:08X} entered outside a field-spanning call", kScreen);
    }
    // The opening entry does no field work and only yields, so the first counted field runs on the
    // next entry.
    if (!active) {
        open(core);
        yieldField(core);
        return;
    }
    runField(core);
    if (remaining == 0) {
        active = false;
        core.gpr(psx::hle::gpr::kV0) = static_cast<std::uint32_t>(result);
        return;
    }
    yieldField(core);
}

void MemoryScreen::open(Core& core) {
    const GuestRegisters saved(core);
    // a0 carries the screen's argument and is read before the routine calls below can change it.
    const std::uint32_t argument = core.gpr(psx::hle::gpr::kA0);
    run(core, kOpenScreen, {0, 0, 0, 0});
    run(core, kOpenCard, {argument, 0, 0, 0});
    remaining = kLongScreen;
    // A fresh screen always counts down from 600. The limit is 600 when the cold-front-end flag is
    // set and 300 otherwise, and it only gates the early close in runField.
    limit = core.mem_r16(guest::kColdFrontEndDone) != 0 ? kLongScreen : kShortScreen;
    result = 0;
}

void MemoryScreen::runField(Core& core) {
    const GuestRegisters saved(core);
    run(core, kUpdateScreen, {0, 0, 0, 0});
    run(core, kDrawScreen, {0, kDrawOffset, 0, 0});
    run(core, guest::kDrawSection, {0, 0, 0, 0});

    // Example: remaining 30 and 10 fields give left 20 and remaining 20. crossed is true because
    // 20 is under 24 while 30 is at least 24, so the fade starts once. With remaining already 0,
    // only a count of 24 or more fields crosses.
    const auto fields = static_cast<std::int32_t>(core.mem_r32(guest::kFieldCount));
    bool crossed = false;
    if (remaining > 0) {
        const std::int32_t left = remaining - fields;
        remaining = std::max(left, 0);
        crossed = left < kClosingFields && remaining + fields >= kClosingFields;
    } else {
        crossed = remaining + fields >= kClosingFields;
    }
    if (crossed) {
        run(core, guest::kFade, {0, 0, 0, kFadeOut});
    }

    const std::uint16_t events = core.mem_r16(guest::kCardEvents);
    // A finished card operation cuts a screen with at least 24 fields left down to 24, so the fade
    // keeps its full span, and takes the cold-front-end flag as the result.
    if ((events & kCardDoneBit) != 0 && remaining >= kClosingFields) {
        remaining = kClosingFields;
        result = static_cast<std::int16_t>(core.mem_r16(guest::kColdFrontEndDone));
    }
    // remaining must be under limit. With limit 300, that takes at least 301 counted fields from
    // the opening 600; with limit 600, any field counted suffices.
    if (events >= kClosingEventsFrom && core.mem_r16(guest::kCardStatus) <= kClosingStatusUpTo &&
        remaining >= kClosingFields && remaining < limit) {
        remaining = kClosingFields;
    }
}

void MemoryScreen::yieldField(Core& core) {
    publishFieldBarrier(core, 1);
    Session& title = session(core);
    // Setting active here rather than in open is what makes the next entry run a field instead of
    // reopening the screen.
    title.fieldServiced = true;
    active = true;
    psx::cpu::requestExecutionExit(core, psx::cpu::ExecutionResult{psx::cpu::ExecutionExitReason::frame_boundary,
                                                                   kScreen, 0, "memory screen field"});
}

}  // namespace vlm
