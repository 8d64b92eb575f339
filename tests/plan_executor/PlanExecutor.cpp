/*
 * A CPU model of the record raster plans. The constructor makes target 0 a 1024x512 VRAM plane and
 * one more plane per canvas. Each plane keeps a drawn buffer and a copy buffer at plane
 * resolution. load fills both buffers from a native VRAM image. execute walks the batches: every
 * target's quads are shaded into drawn, while destination pixels and texels are read from copy.
 * Only after all targets of a batch have run is copy refreshed inside each target's written box.
 * The read-back capture is taken before the batch the plan names, or after the last batch. shade
 * picks each pixel's path by op kind: fill, copy, upload, line, triangle, or the flipped-texcoord
 * path for any other kind.
 */
#include "plan_executor/PlanExecutor.h"

#include <algorithm>

namespace psx::gpu::testing {
namespace {

constexpr std::int32_t kVramWidth = 1024;
constexpr std::int32_t kVramHeight = 512;
// Bit 15 of a halfword. The mask test reads it from the destination, and the mask-set flag forces
// it on in the output.
constexpr std::uint16_t kMaskBit = 0x8000;

// Reinterprets an op word as signed, so 0xFFFFFFFF becomes -1 in position arithmetic.
std::int32_t word32(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// The non-negative remainder, as the shaders' wrap.
std::int32_t wrap(std::int64_t value, std::int64_t range) {
    // C++ % keeps the sign of the dividend, so a negative remainder is moved up by one range. For
    // example, wrap(-3, 1024) gives -3 + 1024 = 1021.
    const std::int64_t rest = value % range;
    return static_cast<std::int32_t>(rest < 0 ? rest + range : rest);
}

// floor(p / s) the way the shaders compute it: shifted into positive range
// first, then divided with truncation.
std::int32_t nativeOf(std::int32_t p, std::int32_t s) { return (p + 1024 * s) / s - 1024; }

std::uint16_t pack(std::int32_t r, std::int32_t g, std::int32_t b) {
    // Drops the low three bits of each 8-bit channel into 5-bit fields and always sets bit 15. For
    // example, 255 becomes 31.
    return static_cast<std::uint16_t>(0x8000 | (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}

// Shifts an 8-bit-scale value down to 5 bits and clamps it to 0..31, so modulated channels above
// 255 saturate.
std::uint32_t channel(std::int32_t value) { return static_cast<std::uint32_t>(std::clamp(value >> 3, 0, 31)); }

std::uint16_t modulate(std::uint32_t t, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Each channel stays at its place in the halfword, so the shifts 4, 9 and 14 are 4 plus the
    // channel's bit position. A weight of 128 leaves a channel unchanged: texel red 16 gives
    // 16*128 >> 4 = 128, and channel(128) = 16. Bit 15 of the texel passes through.
    const auto scaled = [](std::uint32_t bits, std::uint32_t weight, int shift) {
        return channel(static_cast<std::int32_t>((bits * weight) >> shift));
    };
    return static_cast<std::uint16_t>((t & 0x8000) | scaled(t & 31, r, 4) | scaled(t & 0x3e0, g, 9) << 5 |
                                      scaled(t & 0x7c00, b, 14) << 10);
}

std::uint16_t blend(std::uint32_t f, std::uint32_t bg, std::uint32_t mode) {
    switch (mode) {
        // Average: the low bit of each channel where f and bg differ is removed before halving, so
        // no channel's half bit falls into the channel below. Forcing bg's bit 15 makes (0x8000 +
        // 0x8000) >> 1 keep bit 15 set.
        case 0:
            bg |= 0x8000;
            return static_cast<std::uint16_t>(((f + bg - ((f ^ bg) & 0x0421)) >> 1) & 0xffff);
        case 2: {
            bg |= 0x8000;
            f &= 0x7fff;
            // Background minus foreground, per 5-bit channel. Guard bits at 5, 10, 15 and 20 are
            // added first, and any guard a channel's borrow did not consume ends up in the borrow
            // variable. Channels whose guard survived keep their difference; channels whose guard
            // was consumed are masked to 0.
            const std::uint32_t d = bg - f + 0x108420;
            const std::uint32_t borrow = (d - ((bg ^ f) & 0x108420)) & 0x108420;
            return static_cast<std::uint16_t>(((d - borrow) & (borrow - (borrow >> 5))) & 0xffff);
        }
        default: {
            // Additive modes. Mode 3 first takes a quarter of each foreground channel, keeping the
            // top three bits of each 5-bit field after the shift.
            bg &= 0x7fff;
            if (mode == 3) {
                f = ((f >> 2) & 0x1ce7) | 0x8000;
            }
            const std::uint32_t s = f + bg;
            // Isolates the carry out of each channel at bits 5, 10 and 15. The carry minus carry
            // >> 5 term fills an overflowing channel with ones. For example, red 20 + 20 = 40
            // saturates to 31.
            const std::uint32_t carry = (s - ((f ^ bg) & 0x8421)) & 0x8420;
            return static_cast<std::uint16_t>(((s - carry) | (carry - (carry >> 5))) & 0xffff);
        }
    }
}

// The high 32 bits of a 32.32 edge at row y: words e, e + 1 plus y times
// words s, s + 1, wrapping as 64-bit integers do.
std::int32_t edgeX(const RecordOp& op, int e, int s, std::int32_t y) {
    // Word e holds the low half and e + 1 the high half. A negative y goes through int64 to
    // uint64, so its product subtracts modulo 2^64. The signed shift then floors. Example: start
    // 10.0, step 0.5 (low word 0x80000000), y = 3 gives 11.5, which floors to 11.
    const std::uint64_t start = std::uint64_t{op[e + 1]} << 32 | op[e];
    const std::uint64_t step = std::uint64_t{op[s + 1]} << 32 | op[s];
    const std::uint64_t sum = start + step * static_cast<std::uint64_t>(static_cast<std::int64_t>(y));
    return static_cast<std::int32_t>(static_cast<std::int64_t>(sum) >> 32);
}

}  // namespace

// What one fragment of one op knows.
struct PlanExecutor::Fragment {
    const RecordOp& op;
    std::span<const std::uint16_t> cluts;
    // The quad's own scale, which for a UI quad is the plane's uiScale.
    std::int32_t s;   // plane pixels per native pixel of this quad
    std::int32_t sv;  // the VRAM plane's scale
    // Position in the scaled frame, where native pixel n covers n*s up to n*s + s - 1.
    std::int32_t px, py;

    std::uint32_t flags() const { return op[0]; }
    // Reads the 2-bit depth field with 3 clamped to 2. In texel, 0 is a 4-bit palette index, 1 an
    // 8-bit palette index, and 2 a direct halfword.
    std::uint32_t depth() const { return std::min<std::uint32_t>((op[0] >> op_bits::kDepthShift) & 3, 2); }
    // Reads past the pool give 0.
    std::uint16_t clutEntry(std::uint32_t index) const { return index < cluts.size() ? cluts[index] : 0; }
};

PlanExecutor::PlanExecutor(std::int32_t scale, std::span<const RecordCanvas> canvases) : scale_(std::max(scale, 1)) {
    Plane vram;
    vram.width = kVramWidth;
    vram.height = kVramHeight;
    vram.scale = scale_;
    planes_.push_back(vram);
    for (const RecordCanvas& canvas : canvases) {
        Plane plane;
        // Canvas planes reach `margin` native pixels past the area on both sides, so the width
        // gains 2*margin and the origin moves left by margin.
        plane.width = canvas.area.x1 - canvas.area.x0 + 2 * canvas.margin;
        plane.height = canvas.area.y1 - canvas.area.y0;
        plane.originX = canvas.area.x0 - canvas.margin;
        plane.originY = canvas.area.y0;
        plane.scale = scale_;
        if (canvas.uiScale > 0) {
            // A canvas with a UI plane draws at its own cropScale instead of the executor's scale.
            plane.scale = canvas.cropScale;
            plane.uiScale = canvas.uiScale;
            plane.uiOriginX = canvas.uiOriginX;
            plane.uiOriginY = canvas.uiOriginY;
        }
        planes_.push_back(plane);
    }
    for (Plane& plane : planes_) {
        // The count is widened to size_t before the multiply. copy starts equal to drawn, so the
        // first batch reads what was loaded.
        plane.drawn.assign(static_cast<std::size_t>(plane.pixelWidth()) * plane.pixelHeight(), 0);
        plane.copy = plane.drawn;
    }
}

void PlanExecutor::load(std::span<const std::uint16_t> vram) {
    for (Plane& plane : planes_) {
        for (std::int32_t y = 0; y < plane.pixelHeight(); ++y) {
            for (std::int32_t x = 0; x < plane.pixelWidth(); ++x) {
                const std::int32_t nx = plane.originX + x / plane.scale;
                const std::int32_t ny = plane.originY + y / plane.scale;
                // Canvas pixels whose native position lies outside VRAM start as 0.
                const bool inside = nx >= 0 && nx < kVramWidth && ny >= 0 && ny < kVramHeight;
                plane.at(x, y) = inside ? vram[ny * kVramWidth + nx] : 0;
            }
        }
        // Resyncs the copy so the first batch reads the loaded image.
        plane.copy = plane.drawn;
    }
}

std::vector<std::uint16_t> PlanExecutor::nativeVram() const {
    const Plane& vram = planes_[0];
    std::vector<std::uint16_t> out(kVramWidth * kVramHeight);
    for (std::int32_t y = 0; y < kVramHeight; ++y) {
        for (std::int32_t x = 0; x < kVramWidth; ++x) {
            // Reads the top-left plane pixel of each native pixel. At scale 2, native (3, 1) reads
            // plane pixel (6, 2).
            out[y * kVramWidth + x] = vram.drawn[(y * scale_) * vram.pixelWidth() + x * scale_];
        }
    }
    return out;
}

void PlanExecutor::execute(const RecordRasterPlan& plan) {
    for (std::size_t index = 0; index < plan.batches.size(); ++index) {
        // A capture index equal to a batch index is taken before that batch draws.
        if (plan.capture && plan.capture->batch == index) {
            takeCapture(*plan.capture);
        }
        const RecordBatch& batch = plan.batches[index];
        // Every target's quads run before any copy is refreshed. So within one batch, all reads
        // see the state from before the batch, on every target. batch.targets needs one entry per
        // plane.
        for (int target = 0; target < static_cast<int>(planes_.size()); ++target) {
            runQuads(plan, target, batch.targets[target]);
        }
        for (int target = 0; target < static_cast<int>(planes_.size()); ++target) {
            refreshCopy(target, batch.targets[target].writtenBox);
        }
    }
    // A capture index equal to the batch count is taken after the last batch.
    if (plan.capture && plan.capture->batch == plan.batches.size()) {
        takeCapture(*plan.capture);
    }
}

void PlanExecutor::runQuads(const RecordRasterPlan& plan, int target, const RecordBatchTarget& range) {
    Plane& plane = planes_[target];
    for (std::uint32_t index = range.quadBegin; index < range.quadEnd; ++index) {
        const RecordQuad& quad = plan.quads[target][index];
        // quad.rect is in plane pixels and is clipped to the plane. A later quad in the same batch
        // overwrites earlier writes but cannot read them.
        const std::int32_t x0 = std::max(quad.rect.x0, 0);
        const std::int32_t y0 = std::max(quad.rect.y0, 0);
        const std::int32_t x1 = std::min(quad.rect.x1, plane.pixelWidth());
        const std::int32_t y1 = std::min(quad.rect.y1, plane.pixelHeight());
        for (std::int32_t y = y0; y < y1; ++y) {
            for (std::int32_t x = x0; x < x1; ++x) {
                std::uint16_t out = 0;
                if (shade(plan, quad, plane, x, y, out)) {
                    plane.at(x, y) = out;
                }
            }
        }
    }
}

void PlanExecutor::refreshCopy(int target, const RecordRect& box) {
    Plane& plane = planes_[target];
    // The box is in native units, scaled to plane pixels and clipped. At scale 2, columns 2..4
    // become plane columns 4..9.
    const std::int32_t x0 = std::max(box.x0 * plane.scale, 0);
    const std::int32_t x1 = std::min(box.x1 * plane.scale, plane.pixelWidth());
    const std::int32_t y0 = std::max(box.y0 * plane.scale, 0);
    const std::int32_t y1 = std::min(box.y1 * plane.scale, plane.pixelHeight());
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            plane.copy[y * plane.pixelWidth() + x] = plane.drawn[y * plane.pixelWidth() + x];
        }
    }
}

void PlanExecutor::takeCapture(const RecordCapture& capture) {
    Plane& plane = planes_[capture.target];
    const std::int32_t s = plane.scale;
    // Converts the native capture rectangle to plane pixels. An inverted rectangle gives an empty
    // capture, and each call replaces the previous capture.
    captureWidth_ = std::max(capture.rect.x1 - capture.rect.x0, 0) * s;
    captureHeight_ = std::max(capture.rect.y1 - capture.rect.y0, 0) * s;
    capture_.assign(static_cast<std::size_t>(captureWidth_) * captureHeight_, 0);
    for (std::int32_t y = 0; y < captureHeight_; ++y) {
        for (std::int32_t x = 0; x < captureWidth_; ++x) {
            // Capture pixels map into the plane relative to its origin. The capture reads drawn,
            // not copy, so it sees earlier batches in full. Pixels that fall outside the plane
            // stay 0.
            const std::int32_t sx = (capture.rect.x0 - plane.originX) * s + x;
            const std::int32_t sy = (capture.rect.y0 - plane.originY) * s + y;
            if (sx >= 0 && sx < plane.pixelWidth() && sy >= 0 && sy < plane.pixelHeight()) {
                capture_[y * captureWidth_ + x] = plane.at(sx, sy);
            }
        }
    }
}

std::uint16_t PlanExecutor::fetch(std::int32_t x, std::int32_t y) const {
    const Plane& vram = planes_[0];
    // Texture reads wrap around the VRAM plane, so x = -1 reads the last column. They always come
    // from the batch-start copy of plane 0.
    x = wrap(x, vram.pixelWidth());
    y = wrap(y, vram.pixelHeight());
    return vram.copy[y * vram.pixelWidth() + x];
}

std::uint16_t PlanExecutor::texel(const Fragment& f, std::uint32_t u, std::uint32_t v, std::uint32_t fu,
                                  std::uint32_t fv) const {
    const RecordOp& op = f.op;
    const std::uint32_t tm = f.depth();
    // uw is the masked and offset u counted in texels. k is log2 of the texels per halfword (4, 2
    // or 1), so fx is the halfword column.
    const std::uint32_t uw = (u & op[op_words::kUMask]) + op[op_words::kUAddend];
    const std::uint32_t k = 2 - tm;
    const std::uint32_t fx = (uw >> k) & 1023;
    const std::uint32_t fy = ((v & op[op_words::kVMask]) + op[op_words::kVAddend]) & 511;
    const std::uint32_t sv = static_cast<std::uint32_t>(f.sv);
    // The sub-halfword texel bits and the 8-bit fraction fu together place the sample inside the
    // scaled halfword. For a direct texel (k = 0) with fu = 128 at sv = 2, sx = 128*2 >> 8 = 1.
    const std::uint32_t sx = ((((uw & ((1u << k) - 1)) << 8) | fu) * sv) >> (8 + k);
    const std::uint32_t sy = (fv * sv) >> 8;
    const std::uint16_t t = fetch(static_cast<std::int32_t>(fx * sv + sx), static_cast<std::int32_t>(fy * sv + sy));
    const std::uint32_t base = op[op_words::kClutBase];
    switch (tm) {
        case 0:
            // Picks the nibble uw & 3 selects. With t = 0x4321 and uw = 5, nibble 1 is (0x4321 >>
            // 4) & 15 = 2, giving palette entry base + 2.
            return f.clutEntry(base + ((t >> ((uw & 3) * 4)) & 15));
        case 1:
            return f.clutEntry(base + ((t >> ((uw & 1) * 8)) & 255));
        default:
            return t;
    }
}

std::uint16_t PlanExecutor::readBackTexel(const Fragment& f) const {
    // The offset words are native, so they are scaled by the quad's scale before being added to
    // the fragment's scaled position.
    const std::int32_t x = f.px + word32(f.op[op_words::kReadBackX]) * f.s;
    const std::int32_t y = f.py + word32(f.op[op_words::kReadBackY]) * f.s;
    if (x < 0 || y < 0 || x >= captureWidth_ || y >= captureHeight_) {
        // A sample outside the capture returns 0, which shade treats as transparent.
        return 0;
    }
    const std::uint32_t t = capture_[y * captureWidth_ + x];
    const std::uint32_t w = f.op[op_words::kWeights];
    // Weights sit in the low three bytes, one per 5-bit red, green and blue channel, and the top
    // byte is the right shift. For example, w = 0x00000001 makes the index the red channel.
    const std::uint32_t index =
        ((t & 31) * (w & 255) + ((t >> 5) & 31) * ((w >> 8) & 255) + ((t >> 10) & 31) * ((w >> 16) & 255)) >> (w >> 24);
    // The index stays inside the palette the texture depth names.
    const std::uint32_t palette = f.depth() == 0 ? 15 : 255;
    return f.clutEntry(f.op[op_words::kClutBase] + (index & palette));
}

bool PlanExecutor::shade(const RecordRasterPlan& plan, const RecordQuad& quad, Plane& plane, std::int32_t x,
                         std::int32_t y, std::uint16_t& out) const {
    const RecordOp& op = plan.ops[quad.op];
    const bool uiPlane = quad.planeKind == static_cast<std::uint32_t>(RecordPlaneKind::ui);
    // A UI quad uses the plane's UI scale and UI origin. Other quads scale the native origin, so
    // px and py sit in VRAM's frame at scale s.
    const std::int32_t s = uiPlane ? plane.uiScale : plane.scale;
    const std::int32_t px = x + (uiPlane ? plane.uiOriginX : plane.originX * s);
    const std::int32_t py = y + (uiPlane ? plane.uiOriginY : plane.originY * s);
    const std::int32_t nx = nativeOf(px, s);
    const std::int32_t ny = nativeOf(py, s);
    const Fragment f{op, plan.cluts, s, scale_, px, py};

    const std::uint32_t flags = op[0];
    const auto kind = static_cast<RecordOpKind>(flags & op_bits::kKindMask);
    // Row skipping applies only to quads of plane kind 0. It drops rows whose native y parity
    // matches the flag: with odd rows selected, ny = 3 is skipped.
    if ((flags & op_bits::kSkipRows) != 0 && quad.planeKind == 0 &&
        static_cast<std::uint32_t>(ny & 1) == ((flags & op_bits::kSkipOddRows) != 0 ? 1u : 0u)) {
        return false;
    }
    // The destination comes from copy, so blending and the mask test see the pixel as it was at
    // the start of the batch.
    const std::uint16_t dst = plane.copy[y * plane.pixelWidth() + x];
    const bool maskRefused = (flags & op_bits::kMaskCheck) != 0 && (dst & kMaskBit) != 0;
    const std::uint16_t maskSet = (flags & op_bits::kMaskSet) != 0 ? kMaskBit : 0;

    switch (kind) {
        case RecordOpKind::fill:
            // A fill writes its colour word without the mask test or the mask-set bit.
            out = static_cast<std::uint16_t>(op[op_words::kColour]);
            return true;
        case RecordOpKind::copy: {
            // The offset from the op origin is taken in this quad's scale. Multiplying by sv / s
            // then moves it to the VRAM plane's scale. For example, s = 2 and sv = 2 give rx = 5,
            // so 5*2/2 = 5. Only quads of plane kind 0 add the extra shift.
            const std::int32_t rx = wrap(px - word32(op[op_words::kOriginX]) * s, 1024 * s);
            const std::int32_t ry = wrap(py - word32(op[op_words::kOriginY]) * s, 512 * s);
            const bool shifted = quad.planeKind == 0;
            const std::int32_t shiftX = shifted ? word32(op[op_words::kShiftX]) : 0;
            const std::int32_t shiftY = shifted ? word32(op[op_words::kShiftY]) : 0;
            const std::int32_t sv = scale_;
            const std::int32_t sx = wrap(word32(op[op_words::kSourceX]) * sv + rx * sv / s + shiftX, 1024 * sv);
            const std::int32_t sy = wrap(word32(op[op_words::kSourceY]) * sv + ry * sv / s + shiftY, 512 * sv);
            if (maskRefused) {
                return false;
            }
            out = fetch(sx, sy) | maskSet;
            return true;
        }
        case RecordOpKind::upload: {
            // Uploads work at native resolution. Every plane pixel of a native pixel reads the
            // same source halfword.
            const std::int32_t rx = wrap(nx - word32(op[op_words::kOriginX]), 1024);
            const std::int32_t ry = wrap(ny - word32(op[op_words::kOriginY]), 512);
            if (maskRefused) {
                return false;
            }
            // The index is built in 64 bits. Indexes past the end of the pixel pool give 0.
            const std::uint64_t index =
                std::uint64_t{op[op_words::kUploadPixels]} + std::uint64_t(ry) * op[op_words::kUploadRow] + rx;
            out = (index < plan.pixels.size() ? plan.pixels[index] : 0) | maskSet;
            return true;
        }
        default:
            break;
    }

    const bool textured = (flags & op_bits::kTextured) != 0;
    std::uint32_t r = op[op_words::kColour] & 255;
    std::uint32_t g = (op[op_words::kColour] >> 8) & 255;
    std::uint32_t b = (op[op_words::kColour] >> 16) & 255;
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    std::uint32_t fu = 0;
    std::uint32_t fv = 0;
    std::uint16_t fore = 0;
    if (kind == RecordOpKind::line) {
        fore = pack(quad.param & 255, (quad.param >> 8) & 255, (quad.param >> 16) & 255);
    } else if (kind == RecordOpKind::triangle) {
        const int part = op_words::kParts + op_words::kPartWords * static_cast<int>(quad.param);
        // Part words are: start row, left edge (2 words), right edge (2), left step (2), right
        // step (2). quad.param picks the part.
        const std::int32_t yi = py - word32(op[part]);
        const std::int32_t left = edgeX(op, part + 1, part + 5, yi);
        const std::int32_t right = edgeX(op, part + 3, part + 7, yi);
        // Only for px inside VRAM's scaled width, the left edge is wrapped into [-1024*s, 1024*s).
        // At s = 1, left = 1030 becomes -1018. The span keeps its width, right - left.
        const std::int32_t x0 = (px < 0 || px >= 1024 * s) ? left : wrap(left + 1024 * s, 2048 * s) - 1024 * s;
        if (px < x0 || px >= x0 + (right - left)) {
            return false;
        }
        // Moves px back into the unwrapped frame of the edges before the attributes are evaluated.
        const std::int32_t xi = px + (left - x0);
        std::uint32_t values[5];
        for (int c = 0; c < 5; ++c) {
            // Five attributes, r, g, b, u and v, each with a fixed-point base plus x and y steps,
            // wrapping as 32-bit. The top byte is the value, and for u and v the next byte is the
            // fraction.
            values[c] = op[op_words::kBases + c] + op[op_words::kStepsX + c] * static_cast<std::uint32_t>(xi) +
                        op[op_words::kStepsY + c] * static_cast<std::uint32_t>(yi);
        }
        r = values[0] >> 24;
        g = values[1] >> 24;
        b = values[2] >> 24;
        u = values[3] >> 24;
        v = values[4] >> 24;
        fu = (values[3] >> 16) & 255;
        fv = (values[4] >> 16) & 255;
    } else {
        const std::int32_t du = (flags & op_bits::kFlipU) != 0 ? -1 : 1;
        const std::int32_t dv = (flags & op_bits::kFlipV) != 0 ? -1 : 1;
        // The remaining kinds read textures from a source corner that steps with the native offset
        // from the op origin, backwards on a flipped axis, and u and v wrap at 256.
        const std::int32_t qx = px - word32(op[op_words::kShiftX]);
        const std::int32_t qy = py - word32(op[op_words::kShiftY]);
        const std::int32_t mx = nativeOf(qx, s);
        const std::int32_t my = nativeOf(qy, s);
        u = static_cast<std::uint32_t>(word32(op[op_words::kSourceX]) + (mx - word32(op[op_words::kOriginX])) * du) &
            255;
        v = static_cast<std::uint32_t>(word32(op[op_words::kSourceY]) + (my - word32(op[op_words::kOriginY])) * dv) &
            255;
        std::int32_t insideX = qx - mx * s;
        std::int32_t insideY = qy - my * s;
        if (du < 0) {
            insideX = s - 1 - insideX;
        }
        if (dv < 0) {
            insideY = s - 1 - insideY;
        }
        // The sub-pixel position, mirrored on a flipped axis, becomes an 8-bit centre fraction. At
        // s = 2, insideX = 1 gives (256 + 128) / 2 = 192.
        fu = static_cast<std::uint32_t>((insideX * 256 + 128) / s);
        fv = static_cast<std::uint32_t>((insideY * 256 + 128) / s);
    }
    if (kind != RecordOpKind::line) {
        if (textured) {
            fore = (flags & op_bits::kReadBack) != 0 ? readBackTexel(f) : texel(f, u, v, fu, fv);
            // Texel 0 is transparent, so nothing is written for it. This applies to read-back
            // texels too.
            if (fore == 0) {
                return false;
            }
            if ((flags & op_bits::kModulate) != 0) {
                fore = modulate(fore, r, g, b);
            }
        } else {
            fore = pack(static_cast<std::int32_t>(r), static_cast<std::int32_t>(g), static_cast<std::int32_t>(b));
        }
    }
    // Blending happens only when the foreground's bit 15 is set.
    if ((flags & op_bits::kSemiTransparent) != 0 && (fore & kMaskBit) != 0) {
        fore = blend(fore, dst, (flags >> op_bits::kBlendShift) & 3);
    }
    // The mask test comes after shading, and a refused pixel leaves drawn unchanged.
    if (maskRefused) {
        return false;
    }
    // A textured result keeps the texel's bit 15. An untextured one drops the bit 15 that pack
    // sets, so only maskSet can set it.
    out = textured ? static_cast<std::uint16_t>(fore | maskSet) : static_cast<std::uint16_t>((fore & 0x7fff) | maskSet);
    return true;
}

}  // namespace psx::gpu::testing
