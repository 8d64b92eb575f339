#pragma once

#include <cstdint>

#include "psx/cpu/DepthCorrection.h"
#include "psx/gte/ProjectedVertex.h"

namespace psx::cpu {

// Where a projected vertex held by a guest word or CPU register lies on screen.
struct NotedPlace {
    float x = 0;
    float y = 0;
    float depth = 0;
    float f = 0;
    std::uint32_t w = 0;
    std::uint32_t writer = 0;   // guest function that made the place (the writer latch's function())
    DepthCorrection carried{};  // filled by redraw code; zero for places taken from GTE reads

    // The place of a vertex the guest read from the GTE's screen FIFO.
    static NotedPlace fromProjected(const psx::gte::ProjectedVertex& vertex, std::uint32_t writer) {
        return {vertex.x, vertex.y, vertex.depth, vertex.f, vertex.w, writer, {}};
    }
};

}  // namespace psx::cpu
