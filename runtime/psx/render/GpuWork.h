#pragma once

#include <cstdint>

namespace psx::render {

// What the record rasterizer asked of the host GPU for one show.
struct GpuWork {
    std::uint64_t draws = 0;
    std::uint64_t binds = 0;
    std::uint64_t passes = 0;
    std::uint64_t copies = 0;
    std::uint64_t triangles = 0;
    std::uint64_t pixels = 0;  // covered by quads, counted only while metering
    std::uint64_t copyPixels = 0;
    std::uint64_t uploadBytes = 0;
};

}  // namespace psx::render
