#pragma once

#include <cstdint>

namespace psx::present {

// The signed step from `from` to `to` on a ring of `period` units, the short
// way round: in (-period / 2, period / 2] with integer halving.
inline std::int64_t ringStep(std::uint32_t from, std::uint32_t to, std::uint32_t period) {
    const std::int64_t p = period;
    const std::int64_t step = ((std::int64_t{to % period} - from % period) % p + p) % p;
    return step > p / 2 ? step - p : step;
}

}  // namespace psx::present
