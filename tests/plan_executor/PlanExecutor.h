#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psx/gpu/RecordCanvas.h"
#include "psx/gpu/plan/RecordRasterPlan.h"

namespace psx::gpu::testing {

// Runs raster plans on the CPU by the record shaders' pixel rules: every
// quad's pixels go through the fragment steps of its op, reading the
// destination and VRAM from copies that are refreshed from each batch's
// written box only at batch ends, as the record rasterizer runs them. A
// plan missing a batch break therefore draws differently here too. Depth
// ops and outline text are not run.
class PlanExecutor {
public:
    // One drawing target: one halfword per plane pixel, `scale` plane
    // pixels per native pixel in each direction.
    struct Plane {
        std::int32_t width = 0;  // native pixels
        std::int32_t height = 0;
        std::int32_t scale = 1;
        std::int32_t originX = 0;  // native VRAM position of the plane's first pixel
        std::int32_t originY = 0;
        std::int32_t uiScale = 0;  // a crop canvas's UI plane, else 0
        std::int32_t uiOriginX = 0;
        std::int32_t uiOriginY = 0;
        std::vector<std::uint16_t> drawn;
        std::vector<std::uint16_t> copy;

        std::int32_t pixelWidth() const { return width * scale; }
        std::int32_t pixelHeight() const { return height * scale; }
        std::uint16_t& at(std::int32_t x, std::int32_t y) { return drawn[y * pixelWidth() + x]; }
    };

    // Target 0 is VRAM at `scale`; canvas i becomes target i + 1.
    PlanExecutor(std::int32_t scale, std::span<const RecordCanvas> canvases);

    // Sets every plane from a 1024x512 native VRAM image (canvases take the
    // region they shadow).
    void load(std::span<const std::uint16_t> vram);
    void execute(const RecordRasterPlan& plan);

    // The VRAM plane sampled at each native pixel's first plane pixel.
    std::vector<std::uint16_t> nativeVram() const;
    const Plane& plane(int target) const { return planes_[target]; }
    // The read-back capture: its halfwords and width in plane pixels.
    std::span<const std::uint16_t> capture() const { return capture_; }
    std::int32_t captureWidth() const { return captureWidth_; }

private:
    struct Fragment;

    void runQuads(const RecordRasterPlan& plan, int target, const RecordBatchTarget& range);
    void refreshCopy(int target, const RecordRect& box);
    void takeCapture(const RecordCapture& capture);
    bool shade(const RecordRasterPlan& plan, const RecordQuad& quad, Plane& plane, std::int32_t x, std::int32_t y,
               std::uint16_t& out) const;
    std::uint16_t fetch(std::int32_t x, std::int32_t y) const;
    std::uint16_t texel(const Fragment& fragment, std::uint32_t u, std::uint32_t v, std::uint32_t fu,
                        std::uint32_t fv) const;
    std::uint16_t readBackTexel(const Fragment& fragment) const;

    std::int32_t scale_;
    std::vector<Plane> planes_;
    std::vector<std::uint16_t> capture_;
    std::int32_t captureWidth_ = 0;
    std::int32_t captureHeight_ = 0;
};

}  // namespace psx::gpu::testing
