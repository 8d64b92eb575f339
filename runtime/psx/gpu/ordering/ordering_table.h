#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Core;

// What every walker of the guest's display lists shares: the list's end
// link, its addresses, and the answers to a list gone wrong.
namespace psx::gpu {

// A link that ends a display list (besides 0).
inline constexpr std::uint32_t kListEnd = 0xFFFFFF;

// Addresses compare as word-aligned offsets into main RAM...
constexpr std::uint32_t ramOffset(std::uint32_t address) { return address & 0x1FFFFC; }
// ...and print in the cached segment.
constexpr std::uint32_t guestAddress(std::uint32_t offset) { return offset | 0x80000000; }

// Latches the renderer off for a list that links back into itself at `node`.
void refuseDrawListCycle(Core& core, std::uint32_t node, std::string_view site, std::string_view detail);
// Names the guest code that last wrote the word at `address`.
std::string guestWriterOf(const Core& core, std::uint32_t address);

}  // namespace psx::gpu
