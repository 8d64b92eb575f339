#pragma once

#include <cstdint>

// Where the console's address space puts memory and devices, for code that
// must tell them apart without touching them.
namespace psx::core {

// Every segment (KUSEG, KSEG0, KSEG1) reaches the same physical space.
inline constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
// Expansion regions, scratchpad, I/O ports and the BIOS ROM lie above this;
// below it only main RAM and its mirrors are mapped.
inline constexpr std::uint32_t kFirstDeviceAddress = 0x1F000000;

constexpr std::uint32_t physicalOf(std::uint32_t address) { return address & kPhysicalMask; }
// The first 512 MiB of KUSEG, KSEG0 or KSEG1: the windows onto physical space.
constexpr bool inMappedSegment(std::uint32_t address) { return address <= kPhysicalMask || (address >> 30) == 2; }
constexpr bool isDeviceAddress(std::uint32_t address) { return physicalOf(address) >= kFirstDeviceAddress; }

}  // namespace psx::core
