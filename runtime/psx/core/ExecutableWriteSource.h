#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace psx::cpu {

// Who performed a guest store; every executable-write notice names one, so that
// translated code over the written span is revoked and the revocations counted.
enum class ExecutableWriteSource : std::uint8_t {
    cpu = 0,
    mapped_store = 1,
    dma = 2,
    module_load = 3,
    debugger = 4,
    savestate = 5,
    native = 6,
};

inline constexpr std::size_t kWriteSourceCount = 7;

inline constexpr std::array<std::string_view, kWriteSourceCount> kWriteSourceNames{
    "cpu", "mapped_store", "dma", "module_load", "debugger", "savestate", "native"};

}  // namespace psx::cpu
