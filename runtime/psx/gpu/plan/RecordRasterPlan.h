#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/gpu/RecordRect.h"
#include "psx/present/record/RecordEntry.h"

namespace psx::gpu {

// What an op record asks the record fragment shader to do (word 0 bits 0-7).
enum class RecordOpKind : std::uint32_t {
    triangle = 0,  // one polygon triangle, evaluated edge by edge
    sprite = 1,    // a sprite or a canvas-margin strip
    line = 2,      // the points of a line, each quad carrying its colour
    fill = 3,      // a VRAM fill
    copy = 4,      // a VRAM copy or a crop seed
    upload = 5,    // a CPU upload from the upload pool
    depth = 6,     // the depth record following a depth-tested triangle
};

// The op record: 40 words describing one entry to the fragment shader.
inline constexpr std::size_t kRecordOpWords = 40;
using RecordOp = std::array<std::uint32_t, kRecordOpWords>;

// Word 0 flag bits.
namespace op_bits {
inline constexpr std::uint32_t kKindMask = 0xFF;
inline constexpr std::uint32_t kTextured = 1u << 8;
inline constexpr std::uint32_t kModulate = 1u << 9;
inline constexpr std::uint32_t kGouraud = 1u << 10;
inline constexpr std::uint32_t kSemiTransparent = 1u << 12;
inline constexpr std::uint32_t kMaskCheck = 1u << 13;
inline constexpr std::uint32_t kMaskSet = 1u << 14;
inline constexpr int kBlendShift = 16;
inline constexpr int kDepthShift = 18;
inline constexpr std::uint32_t kSkipRows = 1u << 20;
inline constexpr std::uint32_t kSkipOddRows = 1u << 21;
inline constexpr std::uint32_t kFlipU = 1u << 22;
inline constexpr std::uint32_t kFlipV = 1u << 23;
inline constexpr std::uint32_t kReadBack = 1u << 24;
inline constexpr std::uint32_t kDepthTested = 1u << 25;
inline constexpr std::uint32_t kDepthMode1 = 1u << 26;
inline constexpr std::uint32_t kDepthGroupParity = 1u << 27;
inline constexpr std::uint32_t kDepthMode2 = 1u << 28;
inline constexpr std::uint32_t kOutlineText = 1u << 29;
inline constexpr int kFontSlotShift = 30;
inline constexpr std::uint32_t kDepthBits = kDepthTested | kDepthMode1 | kDepthGroupParity | kDepthMode2;
}  // namespace op_bits

// Where each part of an op record lives.
namespace op_words {
inline constexpr int kColour = 1;
inline constexpr int kUMask = 2;
inline constexpr int kUAddend = 3;
inline constexpr int kVMask = 4;
inline constexpr int kVAddend = 5;
inline constexpr int kClutBase = 6;
inline constexpr int kBases = 7;    // triangle r, g, b, u, v
inline constexpr int kStepsX = 12;  // triangle, per plane pixel in x
inline constexpr int kStepsY = 17;  // triangle, per plane pixel in y
inline constexpr int kShiftX = 12;  // sprite and copy sub-pixel shift
inline constexpr int kShiftY = 13;
inline constexpr int kReadBackX = 10;  // offset into the read-back capture
inline constexpr int kReadBackY = 11;
inline constexpr int kWeights = 15;
inline constexpr int kParts = 22;  // triangle parts, 9 words each
inline constexpr int kPartWords = 9;
inline constexpr int kOriginX = 22;  // sprite origin; copy and upload destination
inline constexpr int kOriginY = 23;
inline constexpr int kSourceX = 24;  // sprite u, copy source; upload width
inline constexpr int kSourceY = 25;  // sprite v, copy source; upload height
inline constexpr int kUploadRow = 24;
inline constexpr int kUploadPixels = 26;
}  // namespace op_words

// Plane kinds of a quad.
enum class RecordPlaneKind : std::uint32_t {
    vram = 0,   // the VRAM plane or a plain canvas: VRAM-space coordinates
    scene = 1,  // a crop canvas's scene plane
    ui = 2,     // a crop canvas's UI plane
};

// A screen rectangle of one target's plane pixels that covers every pixel
// an op may touch; read by the vertex shader as {ivec4 rect, uvec4 info}.
struct RecordQuad {
    RecordRect rect;
    std::uint32_t op = 0;
    std::uint32_t param = 0;  // triangle part, or a line point's colour
    std::uint32_t planeKind = 0;
    std::uint32_t extra = 0;
};
static_assert(sizeof(RecordQuad) == 32);

inline constexpr int kRecordTargets = 3;

// One target's share of a batch.
struct RecordBatchTarget {
    std::uint32_t quadBegin = 0;
    std::uint32_t quadEnd = 0;
    RecordRect writtenBox;  // native plane pixels; all zero when nothing
};

// Quads drawn in one pass per target; a batch boundary is where the
// rasterizer refreshes each target's sampled copy.
struct RecordBatch {
    std::array<RecordBatchTarget, kRecordTargets> targets;
};
static_assert(sizeof(RecordBatch) == 72);

// A canvas region kept before batch `batch` runs.
struct RecordCapture {
    std::uint32_t batch = 0;
    std::uint32_t target = 0;
    RecordRect rect;  // native VRAM pixels
};

// A CPU read of a canvas region that the game re-uploads as a texture.
struct RecordReadBack {
    RecordRect texels;
    RecordRect texture;
    present::TextureDepth depth = present::TextureDepth::bits4;
    RecordRect read;
    RecordRect source;
    std::uint32_t weights = 0;
};

// The GPU work that redraws one frame record at an integer scale.
struct RecordRasterPlan {
    std::int32_t scale = 1;
    std::vector<RecordOp> ops;
    std::array<std::vector<RecordQuad>, kRecordTargets> quads;
    std::vector<RecordBatch> batches;
    std::span<const std::uint16_t> cluts;
    std::span<const std::uint16_t> pixels;
    std::optional<RecordCapture> capture;
    std::optional<RecordReadBack> readBack;
};

}  // namespace psx::gpu
