#pragma once

#include <cstdint>
#include <vector>

namespace psx::present {

// Which recorded models the record renderer draws depth-tested: the entry
// whose key equals a primitive's placing site applies to it.
struct DepthTest {
    enum class Mode : std::uint8_t {
        plain = 0,
        depthMode1 = 1,
        stencilByModel = 2,
    };
    struct Entry {
        std::int32_t key = 0;
        Mode mode = Mode::plain;
        float bias = 0.0f;  // depth added behind the model's back faces
    };
    std::vector<Entry> entries;

    // Whether the title marked any model; without a mark the depth option
    // has nothing to draw and is not offered.
    bool marksAny() const { return !entries.empty(); }
};

}  // namespace psx::present
