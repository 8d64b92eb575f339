#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Core;

namespace psx {

// Why a guest string was refused: say it as "the name at 0x... runs into unmapped memory".
inline constexpr std::string_view kUnmappedStringReason = "runs into unmapped memory";

// A NUL-terminated guest string, cut after `limit` characters, read from main
// RAM and the scratchpad only. None when it runs into memory that is not
// mapped before its end, so that a service can refuse it instead of reading
// device registers or stopping the machine.
std::optional<std::string> readGuestString(Core& core, std::uint32_t address, std::size_t limit);

}  // namespace psx
