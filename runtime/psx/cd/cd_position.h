#pragma once

#include <cstdint>
#include <string_view>

class Core;

// Positions of the native CD library: the BCD minute, second and frame the
// guest passes, and the stock position (LBA) they set.
namespace psx::cd {

// A BCD byte read as a decimal number (each nibble a digit).
unsigned fromBcd(std::uint8_t bcd);
std::uint8_t toBcd(unsigned value);

// Sets the stock position from the BCD minute, second and frame at guest
// address `parameters` (nothing when 0), dropping the CdGetSector buffer. A
// position inside the lead-in leaves none.
void setStockPosition(Core& core, std::uint32_t parameters, std::string_view label);

}  // namespace psx::cd
