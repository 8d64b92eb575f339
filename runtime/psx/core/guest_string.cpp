/*
 * Copies a NUL-terminated guest string one byte at a time through host_ptr, stopping at the NUL or
 * after limit bytes, and returns none at the first byte host_ptr cannot map.
 */
#include "psx/core/guest_string.h"

#include "psx/core/Core.h"

namespace psx {

std::optional<std::string> readGuestString(Core& core, std::uint32_t address, std::size_t limit) {
    std::string text;
    while (text.size() < limit) {
        const unsigned char* byte = core.host_ptr({address + static_cast<std::uint32_t>(text.size()), 1});
        if (byte == nullptr) {
            return std::nullopt;
        }
        if (*byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(*byte));
    }
    return text;
}

}  // namespace psx
