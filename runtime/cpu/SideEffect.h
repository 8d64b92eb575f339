#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace psx::cpu {

enum class SideEffectKind : std::uint8_t {
    device_read = 0,
    device_write = 1,
    nested_override = 2,
    platform_service = 3,
    bios_call = 4,
    pad_work_area = 5,
    syscall = 6,
    pending_work = 7,
};

// "device-read", ...; "unknown" beyond the last kind.
std::string_view sideEffectKindName(SideEffectKind kind);

// One effect of a run on the world outside guest memory and registers.
struct SideEffect {
    SideEffectKind kind = SideEffectKind::device_read;
    std::uint32_t address = 0;  // the register or service's guest address
    std::uint32_t width = 0;    // bytes; 0 for host services and syscalls
    std::uint32_t value = 0;    // value read or written, BIOS function number or syscall selector

    friend bool operator==(const SideEffect&, const SideEffect&) = default;
};

std::string describeSideEffect(const SideEffect& effect);

// How a journal treats effects: the real run, a replay against a recorded
// run, or a sandboxed re-run whose effects must not escape.
enum class SideEffectMode : std::uint8_t {
    original = 0,
    native = 1,
    discarded = 2
};

// "original", "native", "discarded"; "unknown" beyond.
std::string_view sideEffectPathName(SideEffectMode mode);

}  // namespace psx::cpu
