/*
 * Builds a record plan from a frame's entries. reset sets the scale, the canvases and cleared
 * lists, addEntry dispatches each entry by kind, and each op goes through openOp, settleOpen and
 * finishOpen. Pending quads, written and reached rectangles and texture reads collect for the open
 * op. Settling drops an op with no quads, closes the batch when the op reads pixels this batch
 * already wrote, assigns a depth group, and moves the pending quads into the plan under the op's
 * index. Batches record each target's quad range and bounding box.
 */
#include "psx/gpu/plan/RecordPlanBuilder.h"

#include <algorithm>

#include "keplin/log.h"
#include "psx/gpu/plan/PlanMath.h"

namespace psx::gpu {
namespace {

using namespace plan_math;

constinit const keplin::Channel kPlanChannel{"record_plan"};

using TargetMaps = std::array<WrittenMap, kRecordTargets>;

// Batches a busy frame breaks into, with room to spare: the list keeps its
// capacity between plans, and reserving it up front spares the first
// fields of a scene from regrowing it one frame after another.
constexpr std::size_t kReservedBatches = 64;

// Most entries reach one target with one kind of list: the others are
// skipped before a call.
template <class Lists>
bool anyMarked(TargetMaps& maps, const Lists& lists) {
    for (int t = 0; t < kRecordTargets; ++t) {
        if (!lists[t].empty() && maps[t].any(lists[t])) {
            return true;
        }
    }
    return false;
}

template <class Lists>
void markAll(TargetMaps& maps, const Lists& lists) {
    for (int t = 0; t < kRecordTargets; ++t) {
        if (!lists[t].empty()) {
            maps[t].mark(lists[t]);
        }
    }
}

}  // namespace

RecordPlanner::Builder::Builder() { plan.batches.reserve(kReservedBatches); }

void RecordPlanner::Builder::reset(int scale, std::span<const RecordCanvas> newCanvases,
                                   std::span<const std::uint16_t> cluts, std::span<const std::uint16_t> pixels,
                                   const std::optional<RecordReadBack>& readBack, bool track,
                                   const present::DepthTest* depth) {
    // A scale below 1 is raised to 1, so nativeCover and emit never scale by 0 or a negative.
    plan.scale = std::max(scale, 1);
    currentScale = plan.scale;
    cropPass = false;
    cropUi = 0;
    plan.capture.reset();
    plan.readBack.reset();
    priorReadBack = readBack;
    newReadBack.reset();
    redirect.reset();
    trackReadBacks = track;
    depthTest = depth;
    plan.ops.clear();
    for (std::vector<RecordQuad>& quads : plan.quads) {
        quads.clear();
    }
    plan.batches.clear();
    plan.cluts = cluts;
    plan.pixels = pixels;
    canvases = newCanvases;
    // Both flags can be true at once, when some canvases have a UI scale and others do not.
    anyCrop = std::any_of(canvases.begin(), canvases.end(), [](const RecordCanvas& c) { return c.uiScale > 0; });
    anyPlain = std::any_of(canvases.begin(), canvases.end(), [](const RecordCanvas& c) { return c.uiScale <= 0; });
    batchStart = {};
    lines = 0;
    depthGroups = 0;
    modelKeys.clear();
    // Every plan starts drawing into target 0, VRAM, with its origins at 0.
    target(0);
}

void RecordPlanner::Builder::log(std::uint64_t recordNumber) const {
    std::size_t quads = 0;
    for (const std::vector<RecordQuad>& list : plan.quads) {
        quads += list.size();
    }
    keplin::debug(kPlanChannel, "record {} scale {}: {} ops, {} quads, {} batches, {} depth groups, {} lines",
                  recordNumber, plan.scale, plan.ops.size(), quads, plan.batches.size(), depthGroups, lines);
}

void RecordPlanner::Builder::addEntry(const present::RecordEntry& entry) {
    // Any alternative besides the four named kinds is taken as a read-back.
    std::visit(
        [this](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, present::DrawPrimitive>) {
                addPrimitive(item);
            } else if constexpr (std::is_same_v<Item, present::VramFill>) {
                addFill(item);
            } else if constexpr (std::is_same_v<Item, present::VramCopy>) {
                addCopy(item);
            } else if constexpr (std::is_same_v<Item, present::VramUpload>) {
                addUpload(item);
            } else {
                addReadBack(item);
            }
        },
        entry);
}

void RecordPlanner::Builder::target(int index) {
    targetIndex = index;
    planeKind = static_cast<std::uint32_t>(RecordPlaneKind::vram);
    // Target 0 is VRAM itself; targets 1 and up stand for canvases[index - 1].
    if (index == 0) {
        nativeOriginX = nativeOriginY = scaledOriginX = scaledOriginY = 0;
        return;
    }
    const RecordCanvas& canvas = canvases[index - 1];
    // The origin sits margin pixels left of the area; e.g. area x0 64, margin 8 and scale 2 give
    // native origin 56 and scaled origin 112.
    nativeOriginX = canvas.area.x0 - canvas.margin;
    nativeOriginY = canvas.area.y0;
    scaledOriginX = nativeOriginX * currentScale;
    scaledOriginY = nativeOriginY * currentScale;
    if (canvas.uiScale > 0) {
        // A cropped canvas draws to plane kind cropUi + 1, and when cropUi is nonzero it takes the
        // canvas's own UI origin instead of the scaled one.
        planeKind = cropUi + 1u;
        if (cropUi != 0) {
            scaledOriginX = canvas.uiOriginX;
            scaledOriginY = canvas.uiOriginY;
        }
    }
}

bool RecordPlanner::Builder::onPlainCanvas() const { return targetIndex > 0 && canvases[targetIndex - 1].uiScale <= 0; }

std::int32_t RecordPlanner::Builder::targetScale(std::uint32_t index) const {
    // Quads on cropped canvases are measured at their crop scale; VRAM and plain canvases use the
    // plan scale.
    if (index > 0 && canvases[index - 1].uiScale > 0) {
        return canvases[index - 1].cropScale;
    }
    return plan.scale;
}

void RecordPlanner::Builder::emit(const RecordRect& rect, std::uint32_t param) {
    RecordQuad quad;
    // The quad gets the rectangle multiplied out to the current scale, while markWritten keeps the
    // native one.
    quad.rect = {rect.x0 * currentScale, rect.y0 * currentScale, rect.x1 * currentScale, rect.y1 * currentScale};
    quad.param = param;
    place(quad);
    markWritten(rect);
}

void RecordPlanner::Builder::emit(const RecordRect& rect, const RecordQuad& quad) {
    place(quad);
    markWritten(rect);
}

RecordOp RecordPlanner::Builder::primitiveOp(const present::DrawPrimitive& primitive, RecordOpKind kind) const {
    const present::RecordDrawState& state = primitive.state;
    RecordOp op = blankOp();
    std::uint32_t flags = static_cast<std::uint32_t>(kind);
    flags |= primitive.textured ? op_bits::kTextured : 0;
    flags |= primitive.modulate ? op_bits::kModulate : 0;
    flags |= primitive.gouraud ? op_bits::kGouraud : 0;
    flags |= primitive.semiTransparent ? op_bits::kSemiTransparent : 0;
    flags |= state.checkMask ? op_bits::kMaskCheck : 0;
    flags |= state.setMask ? op_bits::kMaskSet : 0;
    flags |= static_cast<std::uint32_t>(state.blendMode & 3) << op_bits::kBlendShift;
    flags |= (static_cast<std::uint32_t>(state.textureDepth) & 3) << op_bits::kDepthShift;
    // Row skipping is asked for when the parity is zero or above, except in a crop pass;
    // kSkipOddRows is set for any nonzero parity, even when kSkipRows is not.
    flags |= state.undrawnRowParity >= 0 && !cropPass ? op_bits::kSkipRows : 0;
    flags |= state.undrawnRowParity != 0 ? op_bits::kSkipOddRows : 0;
    flags |= primitive.flipU ? op_bits::kFlipU : 0;
    flags |= primitive.flipV ? op_bits::kFlipV : 0;
    // Outline text is flagged only at scale 2 or more, with the font slot in two bits.
    if (primitive.outlineFont && currentScale >= 2) {
        flags |= op_bits::kOutlineText | static_cast<std::uint32_t>(*primitive.outlineFont & 3)
                                             << op_bits::kFontSlotShift;
    }
    const present::RecordVertex& first = primitive.vertices[0];
    op[op_words::kColour] = first.r | first.g << 8 | first.b << 16;
    // Window masks and offsets are multiplied by 8 before use; e.g. windowMaskX 3 gives a U mask
    // of ~24.
    op[op_words::kUMask] = ~static_cast<std::uint32_t>(state.windowMaskX * 8);
    op[op_words::kUAddend] = static_cast<std::uint32_t>((state.texPageX << present::texelShift(state.textureDepth)) +
                                                        (state.windowMaskX & state.windowOffsetX) * 8);
    op[op_words::kVMask] = ~static_cast<std::uint32_t>(state.windowMaskY * 8);
    op[op_words::kVAddend] = static_cast<std::uint32_t>((state.windowMaskY & state.windowOffsetY) * 8 + state.texPageY);
    op[op_words::kClutBase] = primitive.clut == present::DrawPrimitive::kNoClut ? 0 : primitive.clut;
    if (redirect) {
        flags |= op_bits::kReadBack;
        op[op_words::kReadBackX] = static_cast<std::uint32_t>(redirect->dx - redirect->source.x0);
        op[op_words::kReadBackY] = static_cast<std::uint32_t>(redirect->dy - redirect->source.y0);
        op[op_words::kWeights] = redirect->weights;
    }
    op[0] = flags;
    return op;
}

void RecordPlanner::Builder::clearPending() {
    pendingQuads.clear();
    for (int t = 0; t < kRecordTargets; ++t) {
        written[t].clear();
        writtenRows[t].clear();
        reached[t].clear();
    }
    textureReadRects.clear();
    quadsPending = false;
}

void RecordPlanner::Builder::commit(const RecordOp& op, bool readsTarget, const std::optional<RecordOp>& depthOp) {
    openOp(op);
    commitOpen(readsTarget, depthOp);
}

RecordOp& RecordPlanner::Builder::openOp(const RecordOp& from) { return plan.ops.emplace_back(from); }

void RecordPlanner::Builder::commitOpen(bool readsTarget, const std::optional<RecordOp>& depthOp) {
    if (settleOpen(readsTarget, depthOp)) {
        finishOpen();
    }
}

bool RecordPlanner::Builder::settleOpen(bool readsTarget, const std::optional<RecordOp>& depthOp) {
    // An op that gathered no quads is taken back out of the plan and its pending state dropped;
    // false tells commitOpen not to finish it.
    if (!quadsPending && pendingQuads.empty()) {
        plan.ops.pop_back();
        clearPending();
        return false;
    }
    // Closing the batch looks at quads and maps only, never at ops, so the
    // open op record may already stand in the plan.
    bool conflict = batchMaps[0].any(textureReadRects);
    // Texture reads are always tested against VRAM's batch map; written rectangles are tested on
    // every target only when the op reads its target.
    if (!conflict && readsTarget) {
        conflict = anyMarked(batchMaps, written) || anyMarked(batchMaps, writtenRows);
    }
    if (conflict) {
        closeBatch();
    }
    // Taken before depthOp may be pushed after it, so the quads point at the draw op rather than
    // the depth op.
    const auto index = static_cast<std::uint32_t>(plan.ops.size() - 1);
    const std::uint32_t flags = plan.ops.back()[0];
    // A depth-tested op with neither depth mode bit gets the current depth group word ORed in.
    if ((flags & op_bits::kDepthTested) != 0 && (flags & (op_bits::kDepthMode1 | op_bits::kDepthMode2)) == 0) {
        plan.ops.back()[0] |= depthGroup();
    }
    if (depthOp) {
        plan.ops.push_back(*depthOp);
    }
    for (const PlaneQuad& pending : pendingQuads) {
        // Stamped after the copy: stamping the pending quad first would make
        // the copy read back a word just stored, which stalls.
        plan.quads[pending.target].push_back(pending.quad);
        plan.quads[pending.target].back().op = index;
        const std::int32_t s = targetScale(pending.target);
        // e.g. a scaled rect from 3 to 9 at scale 2 widens the map by native 1 to 5.
        batchMaps[pending.target].include(nativeCover(pending.quad.rect, s));
    }
    return true;
}

void RecordPlanner::Builder::finishOpen() {
    // Marks are made only after settleOpen tested for conflicts, so an op never conflicts with its
    // own writes.
    markAll(batchMaps, written);
    markAll(batchMaps, writtenRows);
    // A prior read-back is dropped once this op writes or reaches its texture in VRAM, target 0.
    if (priorReadBack) {
        const auto hitsTexture = [this](const RecordRect& rect) { return rectsOverlap(rect, priorReadBack->texture); };
        const auto rowHitsTexture = [&](const RowSpan& span) { return hitsTexture(span.rect()); };
        if (std::any_of(written[0].begin(), written[0].end(), hitsTexture) ||
            std::any_of(writtenRows[0].begin(), writtenRows[0].end(), rowHitsTexture) ||
            std::any_of(reached[0].begin(), reached[0].end(), hitsTexture)) {
            priorReadBack.reset();
        }
    }
    clearPending();
}

void RecordPlanner::Builder::closeBatch() {
    // Every batch close also ends the open depth group.
    closeDepthGroup();
    RecordBatch batch;
    bool gained = false;
    for (int t = 0; t < kRecordTargets; ++t) {
        const auto count = static_cast<std::uint32_t>(plan.quads[t].size());
        // Each target's entry holds the quads added since the last batch and the map's box, or an
        // empty rect when nothing was marked.
        batch.targets[t] = {batchStart[t], count, batchMaps[t].empty() ? RecordRect{} : batchMaps[t].box()};
        gained = gained || count > batchStart[t];
        batchStart[t] = count;
        if (!batchMaps[t].empty()) {
            batchMaps[t].clear();
        }
    }
    // A batch is recorded only when some target gained quads, so closing twice in a row adds
    // nothing.
    if (gained) {
        plan.batches.push_back(batch);
    }
}

std::uint32_t RecordPlanner::Builder::depthGroup() {
    const bool overlap =
        anyMarked(depthMaps, written) || anyMarked(depthMaps, writtenRows) || anyMarked(depthMaps, reached);
    // Overlap inside an open group starts a new one: the maps are cleared and the parity bit
    // flipped. A closed group reopens without flipping, since closing already flipped it.
    if (overlap && depthGroupOpen) {
        for (WrittenMap& map : depthMaps) {
            map.clear();
        }
        depthGroupWord ^= op_bits::kDepthGroupParity;
        ++depthGroups;
    } else if (!depthGroupOpen) {
        depthGroupOpen = true;
        ++depthGroups;
    }
    // The op's rectangles are marked after the test, so the next op is compared against them.
    markAll(depthMaps, written);
    markAll(depthMaps, writtenRows);
    markAll(depthMaps, reached);
    return depthGroupWord;
}

void RecordPlanner::Builder::closeDepthGroup() {
    if (!depthGroupOpen) {
        return;
    }
    for (WrittenMap& map : depthMaps) {
        map.clear();
    }
    depthGroupWord ^= op_bits::kDepthGroupParity;
    depthGroupOpen = false;
}

std::uint32_t RecordPlanner::Builder::modelId(std::uint32_t tag) {
    auto found = std::find(modelKeys.begin(), modelKeys.end(), tag);
    if (found == modelKeys.end()) {
        modelKeys.push_back(tag);
        found = modelKeys.end() - 1;
    }
    // Ids run from 1 to 127 in first-seen order; the 128th distinct tag wraps back to 1.
    return static_cast<std::uint32_t>(found - modelKeys.begin()) % 127 + 1;
}

}  // namespace psx::gpu
