#pragma once

#include <cstdint>
#include <string>

#include "game/execution/GuestCall.h"

class Core;

// Runs game routines from title code to their return. A call that does not
// return as its form promises is a broken contract: one error line on
// "vlm-execution" (or the guest-call channel), then abort.
namespace vlm {

// Stores the stack argument at sp + 16, when there is one, then sets a0 to a3
// from the arguments it holds; registers beyond them keep their values.
void publishCallArguments(Core& core, const GuestCall& call);

// Within one display field of guest time; the routine's v0.
std::uint32_t callGuestToReturn(Core& core, const GuestCall& call);

// Host turn after host turn, at most `turnCap` of them; the routine's v0.
std::uint32_t callFiniteGuestToReturn(Core& core, const GuestCall& call, std::uint32_t turnCap);

// The NUL-terminated guest string at the address, at most 127 characters.
// Empty for address 0, for a string with no NUL within 128 bytes and for one
// that runs into memory other than RAM or the scratchpad (which is not read).
std::string guestPath(Core& core, std::uint32_t address);

}  // namespace vlm
