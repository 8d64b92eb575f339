/*
 * Each planning call reuses one Builder and its storage. The call resets it with the scale,
 * canvases and pools, feeds it entries or one made-up op, closes the final batch, logs, and
 * returns the builder's own plan, which the next call overwrites.
 */
#include "psx/gpu/plan/RecordPlanner.h"

#include "kit/gpu/hardware.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"

namespace psx::gpu {

RecordPlanner::RecordPlanner() : builder_(std::make_unique<Builder>()) {}

RecordPlanner::~RecordPlanner() = default;

const RecordRasterPlan& RecordPlanner::plan(const present::FrameRecord& record, int scale,
                                            std::span<const RecordCanvas> canvases,
                                            const std::optional<RecordReadBack>& readBack, bool trackReadBacks,
                                            const present::DepthTest* depthTest) {
    Builder& b = *builder_;
    b.reset(scale, canvases, record.cluts, record.uploads, readBack, trackReadBacks, depthTest);
    for (const present::RecordEntry& entry : record.entries) {
        b.addEntry(entry);
    }
    // Closes the batch still open after the last entry.
    b.closeBatch();
    // A read-back found in this record wins; without one, the read-back passed in is kept.
    b.plan.readBack = b.newReadBack ? b.newReadBack : b.priorReadBack;
    b.log(record.number);
    return b.plan;
}

const RecordRasterPlan& RecordPlanner::planVramUpload(std::span<const std::uint16_t> pixels, int scale,
                                                      std::span<const RecordCanvas> canvases) {
    Builder& b = *builder_;
    // `pixels` becomes the upload pool, and the single upload below spans the whole 1024x512 VRAM;
    // its other fields stay zero.
    b.reset(scale, canvases, {}, pixels, std::nullopt, false, nullptr);
    present::VramUpload whole{};
    whole.width = kit::gpu::kVramWidth;
    whole.height = kit::gpu::kVramHeight;
    b.addUpload(whole);
    b.closeBatch();
    b.log(0);
    return b.plan;
}

const RecordRasterPlan& RecordPlanner::planCropSeed(int scale, std::span<const RecordCanvas> canvases) {
    Builder& b = *builder_;
    b.reset(scale, canvases, {}, {}, std::nullopt, false, nullptr);
    b.addCropSeed();
    b.closeBatch();
    b.log(0);
    return b.plan;
}

}  // namespace psx::gpu
