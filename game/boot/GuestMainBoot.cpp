#include "game/boot/GuestMainBoot.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "game/execution/guest_calls.h"
#include "game/runtime/log_channels.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

using namespace psx::hle::gpr;

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kGuestMain = 0x8007A9E8;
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

// Main's state block, which s0 points at across the prefix.
constexpr std::uint32_t kMainState = 0x800C1610;
constexpr std::uint32_t kOverlayModeFirst = 0x800C1610;   // halfword
constexpr std::uint32_t kOverlayModeSecond = 0x800C1612;  // halfword
constexpr std::uint32_t kOverlayScreenFirst = 0x800C160D;
constexpr std::uint32_t kOverlayScreenSecond = 0x800C160E;

void buildMainFrame(Core& core) {
    const std::uint32_t entrySp = core.gpr(kSp);
    const std::uint32_t sp = entrySp - kMainFrame;
    core.gpr(kSp) = sp;
    core.mem_w32(sp + kSavedRa, core.gpr(kRa), kMappedStore);
    core.mem_w32(sp + kSavedS1, core.gpr(kS1), kMappedStore);
    core.mem_w32(sp + kSavedS0, core.gpr(kS0), kMappedStore);
}

void call(Core& core, psx::cpu::GuestCallSite site, std::span<const std::uint32_t> arguments) {
    callGuestToReturn(core, {.site = site, .arguments = arguments, .owner = kBootOwner});
}

}  // namespace

void GuestMainBoot::initialize(Core& core) {
    buildMainFrame(core);
    call(core, kLibraryInit, kZeroArguments);

    core.mem_w32(0x800C1668, 0, kMappedStore);
    core.mem_w32(0x800C1670, 2, kMappedStore);
    core.mem_w32(0x800C166C, static_cast<std::uint32_t>(-30), kMappedStore);  // the boot countdown
    core.mem_w32(0x800C1674, 0, kMappedStore);
    core.mem_w32(0x800A1430, static_cast<std::uint32_t>(-60), kMappedStore);
    callFiniteGuestToReturn(core, {.site = kGraphicsSetup, .owner = "graphics initialization"}, kInitializationTurns);

    core.gpr(kS0) = kMainState;
    core.mem_w16(kOverlayModeFirst, 1, kMappedStore);
    core.mem_w8(0x800C160C, 0xC0, kMappedStore);
    core.mem_w16(0x800A1670, 0, kMappedStore);
    core.mem_w32(0x800A14D8, 0, kMappedStore);  // the playback phase
    core.mem_w16(0x800A136E, 0, kMappedStore);  // the resident exit mode
    core.mem_w16(kOverlayModeSecond, 0, kMappedStore);
    core.mem_w8(kOverlayScreenFirst, 8, kMappedStore);
    core.mem_w8(kOverlayScreenSecond, 8, kMappedStore);
    keplin::info(channel::kBoot,
                 "guest main 0x{:08X} synchronous prefix returned; finite FrameDriver boot owns overlay initialization "
                 "and the outer loop",
                 kGuestMain);
}

void GuestMainBoot::finishOverlayInitialization(Core& core) {
    call(core, kOverlaySetup, kZeroArguments);
    const auto modeFirst = static_cast<std::int16_t>(core.mem_r16(kOverlayModeFirst));
    const auto modeSecond = static_cast<std::int16_t>(core.mem_r16(kOverlayModeSecond));
    const std::array<std::uint32_t, 2> mode{static_cast<std::uint32_t>(modeFirst),
                                            static_cast<std::uint32_t>(modeSecond)};
    call(core, kOverlayMode, mode);
    const std::array<std::uint32_t, 2> screen{core.mem_r8(kOverlayScreenFirst), core.mem_r8(kOverlayScreenSecond)};
    call(core, kOverlayScreen, screen);
    keplin::info(channel::kBoot, "finite FrameDriver completed guest main's overlay initialization");
}

}  // namespace vlm
