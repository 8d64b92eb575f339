#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "psx/gpu/RecordCanvas.h"
#include "psx/gpu/plan/RecordRasterPlan.h"

namespace psx::present {
struct FrameRecord;
struct DepthTest;
}  // namespace psx::present

namespace psx::gpu {

// Turns a sealed frame record into the raster plan that redraws it at an
// integer scale: one op record and a set of covering quads per entry, with
// batches closed wherever an entry would read what its batch wrote. The
// planner keeps its storage between plans, so a steady game allocates
// nothing per frame.
class RecordPlanner {
public:
    class Builder;

    RecordPlanner();
    ~RecordPlanner();
    RecordPlanner(const RecordPlanner&) = delete;
    RecordPlanner& operator=(const RecordPlanner&) = delete;

    // The result stays valid until the next planning call; its pools point
    // into `record`. Scales below 2 mean 1; at most two canvases.
    const RecordRasterPlan& plan(const present::FrameRecord& record, int scale, std::span<const RecordCanvas> canvases,
                                 const std::optional<RecordReadBack>& readBack, bool trackReadBacks,
                                 const present::DepthTest* depthTest);
    // A plan that writes a whole 1024x512 VRAM image onto every target.
    const RecordRasterPlan& planVramUpload(std::span<const std::uint16_t> pixels, int scale,
                                           std::span<const RecordCanvas> canvases);
    // A plan that copies each crop canvas's area from the VRAM plane.
    const RecordRasterPlan& planCropSeed(int scale, std::span<const RecordCanvas> canvases);

private:
    std::unique_ptr<Builder> builder_;
};

}  // namespace psx::gpu
