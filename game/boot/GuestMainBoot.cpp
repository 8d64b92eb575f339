/*
 * Does the game's main natively, in two halves that must run in order. initialize builds main's
 * 48-byte frame and calls library init. It seeds guest globals, then runs graphics setup with a
 * bound of 64 turns. Last, it points s0 at the main state and stores the mode and screen values.
 * finishOverlayInitialization reads those values back and passes them to the three overlay calls
 * in main's order. Each call uses the return address inside main that main's own call would use.
 */
#include "game/boot/GuestMainBoot.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "game/execution/guest_calls.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

using namespace psx::hle::gpr;

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::array<std::uint32_t, 2> kZeroArguments{};
constexpr std::string_view kBootOwner = "Velmora boot";

// Main's stack frame: 48 bytes, ra, s1 and s0 saved at its top.
constexpr std::uint32_t kMainFrame = 48;
constexpr std::uint32_t kSavedRa = 40;
constexpr std::uint32_t kSavedS1 = 36;
constexpr std::uint32_t kSavedS0 = 32;
constexpr unsigned kS1 = 17;

// The prefix's calls, with the addresses in main they return to.
constexpr psx::cpu::GuestCallSite kLibraryInit{0x80082D58, 0x8007A9FC};
constexpr psx::cpu::GuestCallSite kGraphicsSetup{0x8003A780, 0x8007AA64};
constexpr psx::cpu::GuestCallSite kOverlaySetup{0x8003FCE8, 0x8007AABC};
constexpr psx::cpu::GuestCallSite kOverlayMode{0x8003FCB8, 0x8007AAD0};
constexpr psx::cpu::GuestCallSite kOverlayScreen{0x80073018, 0x8007AAE8};
constexpr std::uint32_t kInitializationTurns = 64;

// Mirrors main's prologue: sp drops by 48, and ra, s1 and s0 go to offsets 40, 36 and 32 of the
// new frame. For example, an entry sp of 0x801FFF00 puts the frame at 0x801FFED0 and ra at
// 0x801FFEF8.
void buildMainFrame(Core& core) {
    const std::uint32_t entrySp = core.gpr(kSp);
    const std::uint32_t sp = entrySp - kMainFrame;
    core.gpr(kSp) = sp;
    core.mem_w32(sp + kSavedRa, core.gpr(kRa), kMappedStore);
    core.mem_w32(sp + kSavedS1, core.gpr(kS1), kMappedStore);
    core.mem_w32(sp + kSavedS0, core.gpr(kS0), kMappedStore);
}

// Boot calls that run until they return go through here with the boot owner tag. Graphics setup
// uses the finite variant instead.
void call(Core& core, psx::cpu::GuestCallSite site, std::span<const std::uint32_t> arguments) {
    callGuestToReturn(core, {.site = site, .arguments = arguments, .owner = kBootOwner});
}

}  // namespace

void GuestMainBoot::initialize(Core& core) {
    buildMainFrame(core);
    // Library init receives two zero argument words.
    call(core, kLibraryInit, kZeroArguments);

    core.mem_w32(0x800C1668, 0, kMappedStore);
    core.mem_w32(0x800C1670, 2, kMappedStore);
    // Negative starting values are stored as their two's-complement words, so -30 is written as
    // 0xFFFFFFE2.
    core.mem_w32(guest::kBootCountdown, static_cast<std::uint32_t>(-30), kMappedStore);
    core.mem_w32(0x800C1674, 0, kMappedStore);
    core.mem_w32(0x800A1430, static_cast<std::uint32_t>(-60), kMappedStore);
    // This is the only boot call bounded by a turn count: 64 turns. The others run until they
    // return.
    callFiniteGuestToReturn(core, {.site = kGraphicsSetup, .owner = "graphics initialization"}, kInitializationTurns);

    // s0 is left holding the main-state address for whatever runs after this prefix.
    core.gpr(kS0) = guest::kMainState;
    // These mode and screen fields are the values finishOverlayInitialization reads back.
    core.mem_w16(guest::kMainState, 1, kMappedStore);
    core.mem_w8(0x800C160C, 0xC0, kMappedStore);
    core.mem_w16(guest::kColdFrontEndDone, 0, kMappedStore);
    core.mem_w32(guest::kPlaybackPhase, 0, kMappedStore);
    core.mem_w16(guest::kExitMode, 0, kMappedStore);
    core.mem_w16(guest::kOverlayModeSecond, 0, kMappedStore);
    core.mem_w8(guest::kOverlayScreenFirst, 8, kMappedStore);
    core.mem_w8(guest::kOverlayScreenSecond, 8, kMappedStore);
    keplin::info(channel::kBoot,
                 "guest main 0x{:08X} synchronous prefix returned; finite FrameDriver boot owns overlay initialization "
                 "and the outer loop",
                 guest::kGuestMain);
}

void GuestMainBoot::finishOverlayInitialization(Core& core) {
    call(core, kOverlaySetup, kZeroArguments);
    // Both mode halves are read as signed 16-bit values and sign-extended. A stored 0xFFFF
    // therefore reaches the guest as 0xFFFFFFFF, not 0x0000FFFF.
    const auto modeFirst = static_cast<std::int16_t>(core.mem_r16(guest::kMainState));
    const auto modeSecond = static_cast<std::int16_t>(core.mem_r16(guest::kOverlayModeSecond));
    const std::array<std::uint32_t, 2> mode{static_cast<std::uint32_t>(modeFirst),
                                            static_cast<std::uint32_t>(modeSecond)};
    call(core, kOverlayMode, mode);
    // The screen bytes are zero-extended. Unless changed since, both hold the 8 that initialize
    // stored.
    const std::array<std::uint32_t, 2> screen{core.mem_r8(guest::kOverlayScreenFirst),
                                              core.mem_r8(guest::kOverlayScreenSecond)};
    call(core, kOverlayScreen, screen);
    keplin::info(channel::kBoot, "finite FrameDriver completed guest main's overlay initialization");
}

}  // namespace vlm
