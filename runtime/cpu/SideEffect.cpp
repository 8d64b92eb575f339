/*
 * Turns side-effect kinds and journal modes into the short names used in log lines, and formats
 * one effect as a line whose fields depend on its kind. Both name lookups index a fixed table by
 * the enum's underlying value, so each table must list its names in enum order.
 */
#include "cpu/SideEffect.h"

#include <fmt/format.h>

#include <array>

namespace psx::cpu {

std::string_view sideEffectKindName(SideEffectKind kind) {
    // The order must follow SideEffectKind's values 0 through 7; a value outside the table,
    // possible only through a cast, yields "unknown" instead of reading past the array.
    static constexpr std::array<std::string_view, 8> kNames{"device-read",      "device-write", "nested-override",
                                                            "platform-service", "bios-call",    "pad-work-area",
                                                            "syscall",          "pending-work"};
    const auto index = static_cast<std::size_t>(kind);
    return index < kNames.size() ? kNames[index] : "unknown";
}

std::string_view sideEffectPathName(SideEffectMode mode) {
    static constexpr std::array<std::string_view, 3> kNames{"original", "native", "discarded"};
    const auto index = static_cast<std::size_t>(mode);
    return index < kNames.size() ? kNames[index] : "unknown";
}

std::string describeSideEffect(const SideEffect& effect) {
    const std::string_view name = sideEffectKindName(effect.kind);
    switch (effect.kind) {
        case SideEffectKind::device_read:
        case SideEffectKind::device_write:
            // width is in bytes, so a 2-byte access prints as "16-bit" and a 4-byte one as
            // "32-bit".
            return fmt::format("{} {}-bit @0x{:08X} = 0x{:08X}", name, effect.width * 8, effect.address, effect.value);
        case SideEffectKind::bios_call:
        case SideEffectKind::syscall:
            // For these kinds value holds the BIOS function number or syscall selector, printed
            // without padding.
            return fmt::format("{} @0x{:08X} function 0x{:X}", name, effect.address, effect.value);
        case SideEffectKind::nested_override:
        case SideEffectKind::platform_service:
        case SideEffectKind::pad_work_area:
        case SideEffectKind::pending_work:
            return fmt::format("{} @0x{:08X}", name, effect.address);
    }
    // Reached only when kind holds a value outside the enum, since every named kind returns above.
    return "unknown";
}

}  // namespace psx::cpu
