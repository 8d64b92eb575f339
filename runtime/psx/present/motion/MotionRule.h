#pragma once

#include <cstdint>
#include <span>

namespace psx::present {

// Blends all moving words of a record together, where they only make sense
// as a whole (a view transform, a ring counter with its period).
class MotionRule {
public:
    struct Samples {
        std::uint32_t record = 0;             // guest address
        std::span<const std::uint32_t> from;  // the earlier sample's moving words
        std::span<const std::uint32_t> to;    // the later sample's
    };

    virtual ~MotionRule() = default;
    // `out` has one element per moving word.
    virtual void blend(const Samples& samples, float t, std::span<std::uint32_t> out) const = 0;
};

}  // namespace psx::present
