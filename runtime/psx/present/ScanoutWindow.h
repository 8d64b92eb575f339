#pragma once

#include <cstdint>

namespace psx::present {

// The displayed rows of a field: how many, and the first of them.
struct ScanoutWindow {
    std::int32_t rows = 0;
    std::int32_t top = 0;
};

}  // namespace psx::present
