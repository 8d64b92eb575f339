#pragma once

#include <cstdint>

namespace psx::frame {

// The display fields one guest frame spans, shown in `parts` equal host presents.
struct FieldCadence {
    std::int32_t fields = 1;
    std::uint32_t parts = 1;
};

}  // namespace psx::frame
