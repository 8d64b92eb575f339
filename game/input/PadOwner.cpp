/*
 * Native overrides of the game's pad init, shutdown and digital-pad decode routines keep the pad's
 * bookkeeping in guest memory. Init zeroes the error, state, request and miss words and sets the
 * owned flag; shutdown clears that flag. Decode reads port 1 only while the flag is set, and its
 * answer goes back to the guest in v0.
 */
#include "game/input/PadOwner.h"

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

constexpr std::uint32_t kPadInit = 0x8003EEF0;
constexpr std::uint32_t kPadShutdown = 0x8003EF78;
constexpr std::uint32_t kDigitalPadDecode = 0x8003AC58;

constexpr std::uint32_t kNoController = 0xFF;
constexpr std::uint32_t kKindMask = 0xF0;
constexpr std::uint32_t kDigitalPadKind = 0x40;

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
    core.mem_w32(guest::kDeferredDisplayRequest, 0, kMappedStore);
    core.mem_w32(guest::kPadError, 0, kMappedStore);
    core.mem_w16(guest::kPadState, 0, kMappedStore);
    core.mem_w32(guest::kPadRequest, 0, kMappedStore);
    core.mem_w16(guest::kMissedFrames, 0, kMappedStore);
    core.mem_w16(guest::kPadOwned, 1, kMappedStore);
}

void PadOwner::shutdown(Core& core) {
    core.mem_w32(guest::kDeferredDisplayRequest, 0, kMappedStore);
    core.mem_w16(guest::kPadOwned, 0, kMappedStore);
}

std::uint16_t PadOwner::decode(Core& core) {
    // A zero owned flag, as shutdown leaves it, decodes to no buttons and leaves the miss counter
    // untouched.
    if (core.mem_r16(guest::kPadOwned) == 0) {
        return 0;
    }
    // A port 1 byte of 0xFF counts as no controller. Example: misses 5 becomes 6 on that frame;
    // the next empty frame finds 6, writes error 3 and clears the request.
    if (core.mem_r8(guest::kPort1Buffer) == kNoController) {
        const auto misses = static_cast<std::int16_t>(core.mem_r16(guest::kMissedFrames));
        if (misses < kMissesBeforeError) {
            core.mem_w16(guest::kMissedFrames, static_cast<std::uint16_t>(misses + 1), kMappedStore);
        } else {
            core.mem_w32(guest::kPadError, kNoControllerError, kMappedStore);
            core.mem_w32(guest::kPadRequest, 0, kMappedStore);
        }
        return 0;
    }
    // Any answering controller resets the count, so only consecutive misses reach the error.
    core.mem_w16(guest::kMissedFrames, 0, kMappedStore);
    // Only the high nibble of the kind byte is compared; any kind but the digital pad aborts.
    const std::uint32_t kind = core.mem_r8(guest::kPort1Kind) & kKindMask;
    if (kind != kDigitalPadKind) {
        keplin::fatal(channel::kPad, "native pad producer emitted unsupported packet kind 0x{:02X} at 0x{:08X}", kind,
                      guest::kPort1Kind);
    }
    core.mem_w32(guest::kPadError, 0, kMappedStore);
    core.mem_w16(guest::kPadState, 0, kMappedStore);
    // The stored button bits are inverted to make them active-high. For example, a stored 0xFFFE
    // decodes to 0x0001.
    return static_cast<std::uint16_t>(~core.mem_r16(guest::kPort1Buttons));
}

}  // namespace vlm
