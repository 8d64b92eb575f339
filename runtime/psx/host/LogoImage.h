#pragma once

#include <cstdint>
#include <vector>

namespace psx::host {

// An RGBA picture of a title's logo: 8 bits per channel, rows from the top,
// each row right after the one before.
struct LogoImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4

    friend bool operator==(const LogoImage&, const LogoImage&) = default;
};

}  // namespace psx::host
