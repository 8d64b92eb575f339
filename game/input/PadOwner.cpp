#include "game/input/PadOwner.h"

#include "cpu/native_dispatch.h"
#include "game/runtime/Session.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

constexpr std::uint32_t kPadInit = 0x8003EEF0;
constexpr std::uint32_t kPadShutdown = 0x8003EF78;
constexpr std::uint32_t kDigitalPadDecode = 0x8003AC58;

// The port-1 receive buffer the framework delivers into.
constexpr std::uint32_t kReceiveStatus = 0x800CF8A0;
constexpr std::uint32_t kReceiveKind = 0x800CF8A1;
constexpr std::uint32_t kReceiveButtons = 0x800CF8A2;
constexpr std::uint32_t kNoController = 0xFF;
constexpr std::uint32_t kKindMask = 0xF0;
constexpr std::uint32_t kDigitalPadKind = 0x40;

// The game's pad bookkeeping.
constexpr std::uint32_t kPadOwned = 0x800A109C;      // halfword
constexpr std::uint32_t kMissedFrames = 0x800A1580;  // halfword
constexpr std::uint32_t kPadError = 0x800A0CF4;
constexpr std::uint32_t kPadState = 0x800A10B0;  // halfword
constexpr std::uint32_t kPadRequest = 0x800A14A8;
constexpr std::uint32_t kDeferredDisplayRequest = 0x800A10F8;
constexpr std::int16_t kMissesBeforeError = 6;
constexpr std::uint32_t kNoControllerError = 3;

void initializeOverride(Core* core) {
    session(*core);
    PadOwner::initialize(*core);
}

void shutdownOverride(Core* core) {
    session(*core);
    PadOwner::shutdown(*core);
}

void decodeOverride(Core* core) {
    session(*core);
    core->gpr(psx::hle::gpr::kV0) = PadOwner::decode(*core);
}

}  // namespace

void PadOwner::install(Core& core) {
    using psx::cpu::NativeReturn;
    psx::cpu::installNativeOverride(core, kPadInit, "pad-init", initializeOverride, NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kPadShutdown, "pad-shutdown", shutdownOverride, NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kDigitalPadDecode, "digital-pad-decode", decodeOverride, NativeReturn::Value);
}

void PadOwner::initialize(Core& core) {
    core.mem_w32(kDeferredDisplayRequest, 0, kMappedStore);
    core.mem_w32(kPadError, 0, kMappedStore);
    core.mem_w16(kPadState, 0, kMappedStore);
    core.mem_w32(kPadRequest, 0, kMappedStore);
    core.mem_w16(kMissedFrames, 0, kMappedStore);
    core.mem_w16(kPadOwned, 1, kMappedStore);
}

void PadOwner::shutdown(Core& core) {
    core.mem_w32(kDeferredDisplayRequest, 0, kMappedStore);
    core.mem_w16(kPadOwned, 0, kMappedStore);
}

std::uint16_t PadOwner::decode(Core& core) {
    if (core.mem_r16(kPadOwned) == 0) {
        return 0;
    }
    if (core.mem_r8(kReceiveStatus) == kNoController) {
        const auto misses = static_cast<std::int16_t>(core.mem_r16(kMissedFrames));
        if (misses < kMissesBeforeError) {
            core.mem_w16(kMissedFrames, static_cast<std::uint16_t>(misses + 1), kMappedStore);
        } else {
            core.mem_w32(kPadError, kNoControllerError, kMappedStore);
            core.mem_w32(kPadRequest, 0, kMappedStore);
        }
        return 0;
    }
    core.mem_w16(kMissedFrames, 0, kMappedStore);
    const std::uint32_t kind = core.mem_r8(kReceiveKind) & kKindMask;
    if (kind != kDigitalPadKind) {
        keplin::fatal(channel::kPad, "native pad producer emitted unsupported packet kind 0x{:02X} at 0x{:08X}", kind,
                      kReceiveKind);
    }
    core.mem_w32(kPadError, 0, kMappedStore);
    core.mem_w16(kPadState, 0, kMappedStore);
    return static_cast<std::uint16_t>(~core.mem_r16(kReceiveButtons));
}

}  // namespace vlm
