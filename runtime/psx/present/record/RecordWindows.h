#pragma once

#include <cstdint>

namespace psx::present {

// Extents left and right of the native picture, in native guest pixels.
struct HorizontalMargins {
    std::int32_t left = 0;
    std::int32_t right = 0;

    friend bool operator==(const HorizontalMargins&, const HorizontalMargins&) = default;
};

// A record's canvas windows, set when it is sealed.
struct RecordWindows {
    HorizontalMargins margins{};  // how far the widened canvas reaches beyond the picture
    HorizontalMargins beyond{};   // how much of each margin shows picture beyond the guest's buffer

    friend bool operator==(const RecordWindows&, const RecordWindows&) = default;
};

}  // namespace psx::present
