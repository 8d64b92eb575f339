#pragma once

#include <cstdint>
#include <optional>

namespace psx::present {

// A texture a title draws its logo from: a texture page and, when the logo
// uses one palette of the page, that CLUT.
struct LogoTexture {
    struct Clut {
        std::int32_t x = 0;  // halfwords, a multiple of 16
        std::int32_t row = 0;
    };

    std::int32_t texPageX = 0;  // halfwords
    std::int32_t texPageY = 0;  // 0 or 256
    std::optional<Clut> clut{};
};

}  // namespace psx::present
