#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "psx/core/GuestAddressRange.h"

class Core;

// Code landed from the disc becomes an identified code image.
namespace psx::code_module {

// The content value by which every code image is identified: the SHA-256 as
// 64 lower-case hexadecimal characters, and its first 8 bytes read big-endian.
struct Digest {
    std::string hex;
    std::uint64_t value = 0;
};

Digest digest(std::span<const std::uint8_t> bytes);

// Publishes the code window a landing (physical RAM range) belongs to. The
// code-module issue fills it in.
inline void publishLanding(Core&, GuestAddressRange) {}

}  // namespace psx::code_module
