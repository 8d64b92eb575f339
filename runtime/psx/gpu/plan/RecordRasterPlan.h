#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kit/gpu/hardware.h"
#include "psx/gpu/RecordRect.h"
#include "psx/gpu/plan/record_op_layout.h"
#include "psx/present/record/RecordEntry.h"

namespace psx::gpu {

// What an op record asks the record fragment shader to do (word 0 bits 0-7).
enum class RecordOpKind : std::uint32_t {
    triangle = RECORD_OP_TRIANGLE,  // one polygon triangle, evaluated edge by edge
    sprite = RECORD_OP_SPRITE,      // a sprite or a canvas-margin strip
    line = RECORD_OP_LINE,          // the points of a line, each quad carrying its colour
    fill = RECORD_OP_FILL,          // a VRAM fill
    copy = RECORD_OP_COPY,          // a VRAM copy or a crop seed
    upload = RECORD_OP_UPLOAD,      // a CPU upload from the upload pool
    depth = RECORD_OP_DEPTH,        // the depth record following a depth-tested triangle
};

// The op record: words describing one entry to the fragment shader.
inline constexpr std::size_t kRecordOpWords = RECORD_OP_WORDS;
using RecordOp = std::array<std::uint32_t, kRecordOpWords>;
static_assert(RECORD_VRAM_WIDTH == kit::gpu::kVramWidth && RECORD_VRAM_HEIGHT == kit::gpu::kVramHeight);

// Word 0 flag bits.
namespace op_bits {
inline constexpr std::uint32_t kKindMask = RECORD_OP_KIND_MASK;
inline constexpr std::uint32_t kTextured = RECORD_FLAG_TEXTURED;
inline constexpr std::uint32_t kModulate = RECORD_FLAG_MODULATE;
inline constexpr std::uint32_t kGouraud = RECORD_FLAG_GOURAUD;
inline constexpr std::uint32_t kSemiTransparent = RECORD_FLAG_SEMI_TRANSPARENT;
inline constexpr std::uint32_t kMaskCheck = RECORD_FLAG_MASK_CHECK;
inline constexpr std::uint32_t kMaskSet = RECORD_FLAG_MASK_SET;
inline constexpr int kBlendShift = RECORD_BLEND_SHIFT;
inline constexpr int kDepthShift = RECORD_DEPTH_SHIFT;
inline constexpr std::uint32_t kSkipRows = RECORD_FLAG_SKIP_ROWS;
inline constexpr std::uint32_t kSkipOddRows = RECORD_FLAG_SKIP_ODD_ROWS;
inline constexpr std::uint32_t kFlipU = RECORD_FLAG_FLIP_U;
inline constexpr std::uint32_t kFlipV = RECORD_FLAG_FLIP_V;
inline constexpr std::uint32_t kReadBack = RECORD_FLAG_READ_BACK;
inline constexpr std::uint32_t kDepthTested = RECORD_FLAG_DEPTH_TESTED;
inline constexpr std::uint32_t kDepthMode1 = RECORD_FLAG_DEPTH_MODE1;
inline constexpr std::uint32_t kDepthGroupParity = RECORD_FLAG_DEPTH_GROUP_PARITY;
inline constexpr std::uint32_t kDepthMode2 = RECORD_FLAG_DEPTH_MODE2;
inline constexpr std::uint32_t kOutlineText = RECORD_FLAG_OUTLINE_TEXT;
inline constexpr int kFontSlotShift = RECORD_FONT_SLOT_SHIFT;
inline constexpr std::uint32_t kDepthBits = kDepthTested | kDepthMode1 | kDepthGroupParity | kDepthMode2;
}  // namespace op_bits

// Where each part of an op record lives.
namespace op_words {
inline constexpr int kColour = RECORD_WORD_COLOUR;
inline constexpr int kUMask = RECORD_WORD_U_MASK;
inline constexpr int kUAddend = RECORD_WORD_U_ADDEND;
inline constexpr int kVMask = RECORD_WORD_V_MASK;
inline constexpr int kVAddend = RECORD_WORD_V_ADDEND;
inline constexpr int kClutBase = RECORD_WORD_CLUT_BASE;
inline constexpr int kBases = RECORD_WORD_BASES;
inline constexpr int kStepsX = RECORD_WORD_STEPS_X;
inline constexpr int kStepsY = RECORD_WORD_STEPS_Y;
inline constexpr int kShiftX = RECORD_WORD_SHIFT_X;
inline constexpr int kShiftY = RECORD_WORD_SHIFT_Y;
inline constexpr int kReadBackX = RECORD_WORD_READ_BACK_X;
inline constexpr int kReadBackY = RECORD_WORD_READ_BACK_Y;
inline constexpr int kWeights = RECORD_WORD_WEIGHTS;
inline constexpr int kParts = RECORD_WORD_PARTS;
inline constexpr int kPartWords = RECORD_PART_WORDS;
inline constexpr int kPartRow = RECORD_PART_ROW;
inline constexpr int kPartLeft = RECORD_PART_LEFT;
inline constexpr int kPartRight = RECORD_PART_RIGHT;
inline constexpr int kPartLeftStep = RECORD_PART_LEFT_STEP;
inline constexpr int kPartRightStep = RECORD_PART_RIGHT_STEP;
inline constexpr int kOriginX = RECORD_WORD_ORIGIN_X;
inline constexpr int kOriginY = RECORD_WORD_ORIGIN_Y;
inline constexpr int kSourceX = RECORD_WORD_SOURCE_X;
inline constexpr int kSourceY = RECORD_WORD_SOURCE_Y;
inline constexpr int kUploadRow = RECORD_WORD_UPLOAD_ROW;
inline constexpr int kUploadPixels = RECORD_WORD_UPLOAD_PIXELS;
}  // namespace op_words

// Where each part of a depth record lives.
namespace depth_words {
inline constexpr int kInverse = RECORD_DEPTH_INVERSE;
inline constexpr int kGradientX = RECORD_DEPTH_GRADIENT_X;
inline constexpr int kGradientY = RECORD_DEPTH_GRADIENT_Y;
inline constexpr int kAtX = RECORD_DEPTH_AT_X;
inline constexpr int kAtY = RECORD_DEPTH_AT_Y;
inline constexpr int kBackOffset = RECORD_DEPTH_BACK_OFFSET;
inline constexpr int kModel = RECORD_DEPTH_MODEL;
}  // namespace depth_words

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
