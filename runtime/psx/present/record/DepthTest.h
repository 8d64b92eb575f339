#pragma once

#include <cstdint>
#include <vector>

namespace psx::present {

// Which recorded models the record renderer draws depth-tested: the entry
// whose key equals a primitive's placing site applies to it.
struct DepthTest {
    struct Entry {
        std::int32_t key = 0;
        std::uint8_t mode = 0;  // 0 plain, 1 depth mode 1, 2 stencil by model
        float bias = 0.0f;      // depth added behind the model's back faces
    };
    std::vector<Entry> entries;

    // Whether the title marked any model; without a mark the depth option
    // has nothing to draw and is not offered.
    bool marksAny() const { return !entries.empty(); }
};

}  // namespace psx::present
