#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx/core/GuestAddressRange.h"

namespace psx::cpu {

// One activation of one code image. {0, 0} never names an image, and no
// identity is given twice in one catalog.
struct ImageIdentity {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;

    friend bool operator==(const ImageIdentity&, const ImageIdentity&) = default;
};

// What is resident: an image's name, its content value (the first eight bytes
// of its SHA-256, big-endian) and its physical ranges.
struct ImageDescription {
    std::string name;
    std::uint64_t content = 0;
    std::vector<psx::core::GuestAddressRange> ranges;

    friend bool operator==(const ImageDescription&, const ImageDescription&) = default;
};

}  // namespace psx::cpu
