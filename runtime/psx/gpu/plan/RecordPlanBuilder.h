#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/gpu/FixedList.h"
#include "psx/gpu/RecordCanvas.h"
#include "psx/gpu/VramPoint.h"
#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/gpu/plan/RecordRasterPlan.h"
#include "psx/gpu/plan/WrittenMap.h"
#include "psx/present/record/DepthTest.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/RecordGeometry.h"

namespace psx::gpu {

// The planner's working state, kept between plans so that planning a frame
// allocates nothing per entry. Every entry adds pending quads and rectangles
// for the targets it reaches and ends with `commit`, which decides whether
// the open batch must close first.
class RecordPlanner::Builder {
public:
    struct PlaneQuad {
        std::uint32_t target = 0;
        RecordQuad quad;
    };
    // Rectangles and row spans of native plane pixels, by target.
    using TargetRects = std::array<std::vector<RecordRect>, kRecordTargets>;
    using TargetRows = std::array<std::vector<RowSpan>, kRecordTargets>;
    // A target's part of a draw area, inclusive native VRAM coordinates.
    struct PlaneClip {
        std::int32_t target = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    using PlaneClips = FixedList<PlaneClip, 3>;
    // First and last texel, inclusive; first > last is empty.
    struct TexelRange {
        std::int32_t first = 0;
        std::int32_t last = -1;
    };
    struct TriVertex {
        std::int32_t x = 0, y = 0, u = 0, v = 0, r = 0, g = 0, b = 0;
    };
    // One half of a triangle as the shader evaluates it (32.32 edges).
    struct TrianglePart {
        std::int32_t rowShift = 0;
        std::int64_t leftX = 0;
        std::int64_t rightX = 0;
        std::int64_t leftStep = 0;
        std::int64_t rightStep = 0;
        std::int32_t firstRow = 0;
        std::int32_t endRow = 0;
        std::int32_t halfRange = 0;
    };
    struct TriangleWalk {
        // The walked vertices by row, pointing into the array walked: the
        // walk lives no longer than it.
        std::array<const TriVertex*, 3> sorted{};
        int core = 0;
        std::int64_t cross = 0;
        std::array<TrianglePart, 2> parts;
        bool valid = false;
    };
    // One triangle part's native rows inside one clip, with the target's
    // origin. They are taken once the entry's batch is settled, so that
    // most triangles hand them to the batch maps as edges, never walked.
    struct NativeRows {
        const TrianglePart* part = nullptr;
        std::int32_t target = 0;
        std::int32_t top = 0;
        std::int32_t bottom = 0;
        std::int32_t x0 = 0;
        std::int32_t x1 = 0;
        std::int32_t originX = 0;
        std::int32_t originY = 0;
        bool plain = false;
    };
    // Where a primitive samples the previous frame's read-back capture.
    struct Redirect {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        RecordRect source;
        std::uint32_t weights = 0;
    };

    Builder();

    void reset(int scale, std::span<const RecordCanvas> canvases, std::span<const std::uint16_t> cluts,
               std::span<const std::uint16_t> pixels, const std::optional<RecordReadBack>& readBack,
               bool trackReadBacks, const present::DepthTest* depthTest);
    void log(std::uint64_t recordNumber) const;
    void addEntry(const present::RecordEntry& entry);

    // Primitives.
    void addPrimitive(const present::DrawPrimitive& primitive);
    void addShape(const present::DrawPrimitive& primitive);
    void addPolygon(const present::DrawPrimitive& primitive);
    // `shared` holds what a polygon's triangles have in common: its
    // primitive's op record before the triangle's own words. Of `native`
    // only the places are read, and only above scale 1.
    void addTriangle(const std::array<TriVertex, 3>& scaled, const std::array<TriVertex, 3>& native,
                     const present::DrawPrimitive& primitive, const RecordOp& shared, int index, bool flipU,
                     bool flipV);
    // The rest of a triangle once walked at its scale and natively.
    void addWalkedTriangle(const TriangleWalk& walk, const TriangleWalk& nativeWalk,
                           const std::array<TriVertex, 3>& scaled, const present::DrawPrimitive& primitive,
                           const RecordOp& shared, int index, bool flipU, bool flipV);
    void addSprite(const present::DrawPrimitive& primitive);
    void addLine(const present::DrawPrimitive& primitive);
    void addCanvasMargins(const present::DrawPrimitive& primitive);
    PlaneClips planeClips(const present::RecordDrawState& state) const;
    void textureReads(const present::RecordDrawState& state, TexelRange u, TexelRange v);
    static void adjustUv(std::array<TriVertex, 3>& triangle, std::int32_t scale, bool& flipU, bool& flipV);
    static TexelRange sampledTexels(const std::array<TriVertex, 3>& scaled, std::uint32_t base, std::uint32_t stepX,
                                    std::uint32_t stepY);
    // The walk of a triangle whose edges are within the console's limits;
    // not valid when it covers no area.
    static TriangleWalk walkTriangle(const std::array<TriVertex, 3>& vertices, std::int32_t scale);
    static RecordRect coveredColumns(const TrianglePart& part, RecordRect rows, bool onPlainCanvas);
    // Lists a triangle's rows as pending writes, for an entry whose batch
    // decision or depth group must see them.
    void listRows(std::span<const NativeRows> rows);
    // Marks them in the batch maps, once the entry is settled.
    void markRows(std::span<const NativeRows> rows);

    // Transfers.
    void addFill(const present::VramFill& fill);
    void addCopy(const present::VramCopy& copy);
    void addUpload(const present::VramUpload& upload);
    void addReadBack(const present::ReadBackTexture& readBack);
    void addCropSeed();
    void emitTransferRects(const FixedList<RecordRect, 4>& list);
    void emitCropTransferRects(const FixedList<RecordRect, 4>& list, bool ui);
    void emitPlacedTransfer(const RecordRect& rect, const RecordQuad& quad);

    // The machinery every entry goes through.
    void target(int index);
    RecordRect planeRect(const RecordRect& rect) const;
    void place(RecordQuad quad);
    void emit(const RecordRect& rect, std::uint32_t param);
    void emit(const RecordRect& rect, const RecordQuad& quad);
    void markWritten(const RecordRect& rect);
    void markWrittenRow(std::int32_t row, std::int32_t x0, std::int32_t x1);
    void markReached(const RecordRect& rect);
    RecordOp primitiveOp(const present::DrawPrimitive& primitive, RecordOpKind kind) const;
    // Ends an entry: keeps its op record and pending quads, first closing
    // the batch if the entry reads what the batch wrote.
    void commit(const RecordOp& op, bool readsTarget, const std::optional<RecordOp>& depthOp);
    // The same for an op record built in place at the end of the plan's ops
    // (started by `openOp`): a triangle's is filled word by word, and copying
    // 160 bytes just stored that way stalls on reading them back.
    RecordOp& openOp(const RecordOp& from);
    void commitOpen(bool readsTarget, const std::optional<RecordOp>& depthOp);
    // commitOpen in two steps, for an entry that marks more between them:
    // settling drops an entry that drew nothing (false) or else closes the
    // batch if need be and keeps the op and its quads; finishing marks the
    // pending writes and clears them.
    bool settleOpen(bool readsTarget, const std::optional<RecordOp>& depthOp);
    void finishOpen();
    void closeBatch();
    std::uint32_t depthGroup();
    void closeDepthGroup();
    std::uint32_t modelId(std::uint32_t tag);

    RecordRasterPlan plan;
    std::span<const RecordCanvas> canvases;
    bool anyCrop = false;
    bool anyPlain = false;
    bool cropPass = false;
    std::uint8_t cropUi = 0;
    std::int32_t currentScale = 1;
    int targetIndex = 0;
    std::int32_t nativeOriginX = 0;
    std::int32_t nativeOriginY = 0;
    std::int32_t scaledOriginX = 0;
    std::int32_t scaledOriginY = 0;
    std::uint32_t planeKind = 0;
    std::array<WrittenMap, kRecordTargets> batchMaps;
    std::array<WrittenMap, kRecordTargets> depthMaps;
    std::uint32_t depthGroupWord = 0;
    bool depthGroupOpen = false;
    std::int32_t depthGroups = 0;
    std::vector<std::uint32_t> modelKeys;
    std::array<std::uint32_t, kRecordTargets> batchStart{};
    std::vector<PlaneQuad> pendingQuads;
    TargetRects written;
    TargetRows writtenRows;
    TargetRects reached;
    std::vector<RecordRect> textureReadRects;
    // A triangle's rows, kept here: a list made for each triangle had to
    // be cleared first, by a string store slower than the rest of its set-up.
    std::vector<NativeRows> triangleRows;
    bool quadsPending = false;
    std::int32_t lines = 0;
    std::optional<RecordReadBack> priorReadBack;
    std::optional<RecordReadBack> newReadBack;
    bool trackReadBacks = false;
    const present::DepthTest* depthTest = nullptr;
    std::optional<Redirect> redirect;

private:
    bool onPlainCanvas() const;
    std::int32_t targetScale(std::uint32_t target) const;
    std::optional<Redirect> readBackRedirect(const present::DrawPrimitive& primitive) const;
    std::optional<RecordOp> depthRecord(const present::DrawPrimitive& primitive, int index, RecordOp& op);
    void addCopyPiece(RecordOp op, VramPoint source, VramPoint destination, VramPoint size);
    void clearPending();
};

// A cleared op record, cleared four words at a time: `RecordOp{}` compiles
// to a string store, whose start-up alone cost more than the rest of a
// primitive's op record on the processors this runs on.
inline RecordOp blankOp() {
    RecordOp op;
    static_assert(kRecordOpWords % 4 == 0);
    for (std::size_t i = 0; i < kRecordOpWords; i += 4) {
        op[i] = 0;
        op[i + 1] = 0;
        op[i + 2] = 0;
        op[i + 3] = 0;
    }
    return op;
}

// Every entry passes its pixels through these, often one row at a time:
// they are defined here so that each part of the planner inlines them.
inline RecordRect RecordPlanner::Builder::planeRect(const RecordRect& rect) const {
    if (planeKind == static_cast<std::uint32_t>(RecordPlaneKind::ui)) {
        const std::int64_t s = currentScale;
        const std::int64_t u = canvases[targetIndex - 1].cropScale;
        return {plan_math::floorDiv32(s * rect.x0 - scaledOriginX, u),
                plan_math::floorDiv32(s * rect.y0 - scaledOriginY, u),
                plan_math::ceilDiv32(s * rect.x1 - scaledOriginX, u),
                plan_math::ceilDiv32(s * rect.y1 - scaledOriginY, u)};
    }
    return {rect.x0 - nativeOriginX, rect.y0 - nativeOriginY, rect.x1 - nativeOriginX, rect.y1 - nativeOriginY};
}

inline void RecordPlanner::Builder::place(RecordQuad quad) {
    quad.rect = {quad.rect.x0 - scaledOriginX, quad.rect.y0 - scaledOriginY, quad.rect.x1 - scaledOriginX,
                 quad.rect.y1 - scaledOriginY};
    quad.planeKind = planeKind;
    pendingQuads.push_back({static_cast<std::uint32_t>(targetIndex), quad});
}

inline void RecordPlanner::Builder::markWritten(const RecordRect& rect) {
    written[targetIndex].push_back(planeRect(rect));
}

// Rows stay rows unless the UI plane's scale turns them into rectangles.
inline void RecordPlanner::Builder::markWrittenRow(std::int32_t row, std::int32_t x0, std::int32_t x1) {
    if (planeKind == static_cast<std::uint32_t>(RecordPlaneKind::ui)) {
        markWritten({x0, row, x1, row + 1});
        return;
    }
    writtenRows[targetIndex].push_back({row - nativeOriginY, x0 - nativeOriginX, x1 - nativeOriginX});
}

inline void RecordPlanner::Builder::markReached(const RecordRect& rect) {
    reached[targetIndex].push_back(planeRect(rect));
}

}  // namespace psx::gpu
