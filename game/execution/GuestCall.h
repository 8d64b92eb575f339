#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cpu/guest_call.h"

namespace vlm {

// One call of a game routine from title code, built on the caller's stack.
// The return address is where the game itself makes the call, so the
// routine returns to code it knows. The owner names the caller in every log
// and fatal line of the call.
struct GuestCall {
    psx::cpu::GuestCallSite site{};
    std::span<const std::uint32_t> arguments{};    // a0 to a3, at most four
    std::optional<std::uint32_t> stackArgument{};  // the fifth, at sp + 16
    std::string_view owner{};
};

}  // namespace vlm
