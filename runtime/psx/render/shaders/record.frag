#version 450
#extension GL_GOOGLE_include_directive : require
// Decides one pixel of a record plane the way the console's GPU decides that
// VRAM pixel, at an integer scale S: triangle edges, texel fetch through the
// texture window and CLUT, modulation, semi-transparency, the mask bit,
// interlaced line skipping, copies, uploads, read-back palettes and outline
// text. Planes are R8G8 textures holding one halfword per texel (red the low
// byte). Compiled three times: plain, with RECORD_DEPTH (writes the depth of
// the depth record that follows the op) and with RECORD_DEPTH_BACK as well
// (the depth behind a model's back faces).

#include "psx/gpu/plan/record_op_layout.h"

layout(location = 0) flat in uvec4 v_info;  // op, param, plane kind, unused
layout(location = 0) out vec4 o_colour;

layout(set = 2, binding = 0) uniform sampler2D u_target;
layout(set = 2, binding = 1) uniform sampler2D u_vram;
layout(set = 2, binding = 2) uniform sampler2D u_readBack;
layout(set = 2, binding = 3) uniform sampler2D u_outlineFields;
layout(set = 2, binding = 4) uniform sampler2D u_outlineIndices;

layout(std430, set = 2, binding = 5) readonly buffer Ops {
    uint ops[];
};
layout(std430, set = 2, binding = 6) readonly buffer Cluts {
    uint cluts[];
};
layout(std430, set = 2, binding = 7) readonly buffer Pixels {
    uint pixels[];
};

layout(set = 3, binding = 0) uniform Params {
    ivec4 plane;    // S, origin x, origin y, Sv
    ivec4 ui;       // S, origin x, origin y of a crop canvas's UI plane
    ivec4 outline;  // field texels per glyph texel (0: off), CLUT halfwords, upload halfwords
    ivec4 faces;    // 15-bit face colours, 0 = none
    ivec4 fontPlaces[4];  // x, y, index-map row
    ivec4 fontSizes[4];   // width, height
};

const uint kOpWords = uint(RECORD_OP_WORDS);
const uint kMaskBit = 0x8000u;
const int kVramWidth = RECORD_VRAM_WIDTH;
const int kVramHeight = RECORD_VRAM_HEIGHT;

uint opBase;

uint word(int i) { return ops[opBase + uint(i)]; }
int sword(int i) { return int(ops[opBase + uint(i)]); }

uint halfword(vec4 texel) {
    return uint(texel.r * 255.0 + 0.5) | uint(texel.g * 255.0 + 0.5) << 8;
}

void write(uint h) {
    o_colour = vec4(float(h & 255u) / 255.0, float(h >> 8) / 255.0, 0.0, 1.0);
}

// floor(p / s) for plane coordinates (|p| far below 2^20, s small). Integer
// division costs a software GPU a scalar division per lane; in floats,
// (p + 0.5) / s lies at least 0.5 / s away from every integer, which the
// error of a GPU's float division (a few ulps) never bridges.
int floorDiv(int p, int s) { return int(floor((float(p) + 0.5) / float(s))); }

// The non-negative remainder of a plane coordinate.
int wrap(int value, int range) { return value - floorDiv(value, range) * range; }

// The non-negative remainder of any value.
int wrapAny(int value, int range) {
    if (value >= 0 && value < range) {
        return value;
    }
    int rest = value - (value / range) * range;
    return rest < 0 ? rest + range : rest;
}

// Texels of the VRAM plane; callers stay inside it.
uint fetch(ivec2 p) { return halfword(texelFetch(u_vram, p, 0)); }

uint poolHalfword(uint word32, uint index) { return (index & 1u) == 0u ? word32 & 0xffffu : word32 >> 16; }

// Reads past the pool give 0.
uint clutEntry(uint i) { return i < uint(outline.y) ? poolHalfword(cluts[i >> 1], i) : 0u; }
uint poolPixel(uint i) { return i < uint(outline.z) ? poolHalfword(pixels[i >> 1], i) : 0u; }

uint pack(int r, int g, int b) { return 0x8000u | uint(r >> 3) | uint(g >> 3) << 5 | uint(b >> 3) << 10; }

uint channel(int x) { return uint(clamp(x >> 3, 0, 31)); }

uint textureDepth() { return min((word(0) >> RECORD_DEPTH_SHIFT) & 3u, 2u); }

// Palette indices stay inside the palette the texture depth names.
uint paletteMask() { return textureDepth() == 0u ? 15u : 255u; }

uint windowedU(uint u) { return (u & word(RECORD_WORD_U_MASK)) + word(RECORD_WORD_U_ADDEND); }
uint windowedV(uint v) { return (v & word(RECORD_WORD_V_MASK)) + word(RECORD_WORD_V_ADDEND); }

uint texel(uint u, uint v, uint fu, uint fv) {
    uint tm = textureDepth();
    uint uw = windowedU(u);
    uint k = 2u - tm;
    uint fx = (uw >> k) & 1023u;
    uint fy = windowedV(v) & 511u;
    uint sv = uint(plane.w);
    uint sx = ((((uw & ((1u << k) - 1u)) << 8) | fu) * sv) >> (8u + k);
    uint sy = (fv * sv) >> 8;
    uint t = fetch(ivec2(fx * sv + sx, fy * sv + sy));
    if (tm == 0u) {
        return clutEntry(word(RECORD_WORD_CLUT_BASE) + ((t >> ((uw & 3u) * 4u)) & 15u));
    }
    if (tm == 1u) {
        return clutEntry(word(RECORD_WORD_CLUT_BASE) + ((t >> ((uw & 1u) * 8u)) & 255u));
    }
    return t;
}

uint readBackTexel(ivec2 p, int s) {
    ivec2 at = p + ivec2(sword(RECORD_WORD_READ_BACK_X), sword(RECORD_WORD_READ_BACK_Y)) * s;
    ivec2 size = textureSize(u_readBack, 0);
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size))) {
        return 0u;
    }
    uint t = halfword(texelFetch(u_readBack, at, 0));
    uint w = word(RECORD_WORD_WEIGHTS);
    uint index = ((t & 31u) * (w & 255u) + ((t >> 5) & 31u) * ((w >> 8) & 255u) +
                  ((t >> 10) & 31u) * ((w >> 16) & 255u)) >>
                 (w >> 24);
    return clutEntry(word(RECORD_WORD_CLUT_BASE) + (index & paletteMask()));
}

uvec4 bytesOf(vec4 texel) { return uvec4(texel * 255.0 + 0.5); }

float median(vec3 d) { return max(min(d.r, d.g), min(max(d.r, d.g), d.b)); }

uint outlineTexel(uint u, uint v, uint fu, uint fv) {
    uint font = word(0) >> RECORD_FONT_SLOT_SHIFT;
    ivec2 at = ivec2(windowedU(u), windowedV(v)) - fontPlaces[font].xy;
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, fontSizes[font].xy))) {
        return texel(u, v, fu, fv);
    }
    at.y += fontPlaces[font].z;
    vec4 marks = texelFetch(u_outlineIndices, ivec2(2 * at.x, at.y), 0);
    if (marks.a < 0.5) {
        return texel(u, v, fu, fv);
    }
    uvec4 indices = bytesOf(marks);
    uvec4 place = bytesOf(texelFetch(u_outlineIndices, ivec2(2 * at.x + 1, at.y), 0));
    vec2 field = vec2(place.r | place.g << 8, place.b | place.a << 8) + vec2(fu, fv) / 256.0 * float(outline.x);
    vec4 d = texture(u_outlineFields, field / vec2(textureSize(u_outlineFields, 0)));
    if (median(d.rgb) >= 0.5) {
        uint entry = clutEntry(word(RECORD_WORD_CLUT_BASE) + (indices.r & paletteMask()));
        uint slot = indices.b;
        if (slot > 0u && slot <= 4u && faces[slot - 1u] != 0) {
            return (entry & kMaskBit) | uint(faces[slot - 1u]);
        }
        return entry;
    }
    if (d.a >= 0.5) {
        return clutEntry(word(RECORD_WORD_CLUT_BASE) + (indices.g & paletteMask()));
    }
    return 0u;
}

uint modulate(uint t, uint r, uint g, uint b) {
    return (t & 0x8000u) | channel(int(((t & 31u) * r) >> 4)) | channel(int(((t & 0x3e0u) * g) >> 9)) << 5 |
           channel(int(((t & 0x7c00u) * b) >> 14)) << 10;
}

uint blend(uint f, uint bg, uint mode) {
    if (mode == 0u) {
        bg |= 0x8000u;
        return ((f + bg - ((f ^ bg) & 0x0421u)) >> 1) & 0xffffu;
    }
    if (mode == 2u) {
        bg |= 0x8000u;
        f &= 0x7fffu;
        uint d = bg - f + 0x108420u;
        uint borrow = (d - ((bg ^ f) & 0x108420u)) & 0x108420u;
        return ((d - borrow) & (borrow - (borrow >> 5))) & 0xffffu;
    }
    bg &= 0x7fffu;
    if (mode == 3u) {
        f = ((f >> 2) & 0x1ce7u) | 0x8000u;
    }
    uint s = f + bg;
    uint carry = (s - ((f ^ bg) & 0x8421u)) & 0x8420u;
    return ((s - carry) | (carry - (carry >> 5))) & 0xffffu;
}

// The high word of the 32.32 sum (words e, e + 1) + (words s, s + 1) * y,
// wrapping as 64-bit integers do, in 32-bit arithmetic.
int edgeX(int e, int s, int y) {
    uint stepLow = word(s);
    uint stepHigh = word(s + 1);
    uint yLow = uint(y);
    uint yHigh = y < 0 ? 0xffffffffu : 0u;
    uint productHigh;
    uint productLow;
    umulExtended(stepLow, yLow, productHigh, productLow);
    productHigh += stepLow * yHigh + stepHigh * yLow;
    uint carry;
    uaddCarry(word(e), productLow, carry);
    return int(word(e + 1) + productHigh + carry);
}

#ifdef RECORD_DEPTH
float depthWord(int i) { return uintBitsToFloat(ops[opBase + kOpWords + uint(i)]); }

// The depth of the native pixel's centre from the depth record after the op.
void writeDepth(ivec2 p, int s) {
    vec2 at = (vec2(p) + 0.5) / float(s);
    float inverse = depthWord(RECORD_DEPTH_INVERSE) + depthWord(RECORD_DEPTH_GRADIENT_X) * (at.x - depthWord(RECORD_DEPTH_AT_X)) +
                    depthWord(RECORD_DEPTH_GRADIENT_Y) * (at.y - depthWord(RECORD_DEPTH_AT_Y));
    float z = 1.0 / max(inverse, 0.000001);
#ifdef RECORD_DEPTH_BACK
    z += depthWord(RECORD_DEPTH_BACK_OFFSET);
#endif
    gl_FragDepth = clamp(log2(max(z, 1.0)) / 16.0, 0.0, 1.0);
}
#endif

void main() {
    opBase = v_info.x * kOpWords;
    bool uiPlane = v_info.z == 2u;
    int s = uiPlane ? ui.x : plane.x;
    ivec2 target = ivec2(gl_FragCoord.xy);
    ivec2 p = target + (uiPlane ? ui.yz : plane.yz * s);
#ifdef RECORD_DEPTH
    writeDepth(p, s);
#endif

    uint flags = word(0);
    uint kind = flags & RECORD_OP_KIND_MASK;
    if ((flags & RECORD_FLAG_SKIP_ROWS) != 0u && v_info.z == 0u &&
        uint(floorDiv(p.y, s) & 1) == ((flags & RECORD_FLAG_SKIP_ODD_ROWS) != 0u ? 1u : 0u)) {
        discard;
    }
    uint dst = halfword(texelFetch(u_target, target, 0));
    bool maskRefused = (flags & RECORD_FLAG_MASK_CHECK) != 0u && (dst & kMaskBit) != 0u;
    uint maskSet = (flags & RECORD_FLAG_MASK_SET) != 0u ? kMaskBit : 0u;

    if (kind == RECORD_OP_FILL) {
        write(word(RECORD_WORD_COLOUR));
        return;
    }
    if (kind == RECORD_OP_COPY) {
        int rx = wrap(p.x - sword(RECORD_WORD_ORIGIN_X) * s, kVramWidth * s);
        int ry = wrap(p.y - sword(RECORD_WORD_ORIGIN_Y) * s, kVramHeight * s);
        ivec2 shift = v_info.z == 0u ? ivec2(sword(RECORD_WORD_SHIFT_X), sword(RECORD_WORD_SHIFT_Y)) : ivec2(0);
        int sv = plane.w;
        ivec2 source = ivec2(wrap(sword(RECORD_WORD_SOURCE_X) * sv + floorDiv(rx * sv, s) + shift.x, kVramWidth * sv),
                             wrap(sword(RECORD_WORD_SOURCE_Y) * sv + floorDiv(ry * sv, s) + shift.y, kVramHeight * sv));
        if (maskRefused) {
            discard;
        }
        write(fetch(source) | maskSet);
        return;
    }
    if (kind == RECORD_OP_UPLOAD) {
        int rx = wrap(floorDiv(p.x, s) - sword(RECORD_WORD_ORIGIN_X), kVramWidth);
        int ry = wrap(floorDiv(p.y, s) - sword(RECORD_WORD_ORIGIN_Y), kVramHeight);
        if (maskRefused) {
            discard;
        }
        write(poolPixel(word(RECORD_WORD_UPLOAD_PIXELS) + uint(ry) * word(RECORD_WORD_UPLOAD_ROW) + uint(rx)) | maskSet);
        return;
    }

    bool textured = (flags & RECORD_FLAG_TEXTURED) != 0u;
    uint colour = word(RECORD_WORD_COLOUR);
    uint r = colour & 255u;
    uint g = (colour >> 8) & 255u;
    uint b = (colour >> 16) & 255u;
    uint u = 0u;
    uint v = 0u;
    uint fu = 0u;
    uint fv = 0u;
    uint fore = 0u;
    if (kind == RECORD_OP_LINE) {
        fore = pack(int(v_info.y & 255u), int((v_info.y >> 8) & 255u), int((v_info.y >> 16) & 255u));
    } else if (kind == RECORD_OP_TRIANGLE) {
        int part = RECORD_WORD_PARTS + RECORD_PART_WORDS * int(v_info.y);
        int yi = p.y - sword(part + RECORD_PART_ROW);
        int left = edgeX(part + RECORD_PART_LEFT, part + RECORD_PART_LEFT_STEP, yi);
        int right = edgeX(part + RECORD_PART_RIGHT, part + RECORD_PART_RIGHT_STEP, yi);
        int x0 = (p.x < 0 || p.x >= kVramWidth * s) ? left
                                                     : wrapAny(left + kVramWidth * s, 2 * kVramWidth * s) - kVramWidth * s;
        if (p.x < x0 || p.x >= x0 + (right - left)) {
            discard;
        }
        uint xi = uint(p.x + (left - x0));
        const int bases = RECORD_WORD_BASES;
        const int stepsX = RECORD_WORD_STEPS_X;
        const int stepsY = RECORD_WORD_STEPS_Y;
        uvec4 rgbu = uvec4(word(bases), word(bases + 1), word(bases + 2), word(bases + 3)) +
                     uvec4(word(stepsX), word(stepsX + 1), word(stepsX + 2), word(stepsX + 3)) * xi +
                     uvec4(word(stepsY), word(stepsY + 1), word(stepsY + 2), word(stepsY + 3)) * uint(yi);
        uint vs = word(bases + 4) + word(stepsX + 4) * xi + word(stepsY + 4) * uint(yi);
        r = rgbu.x >> 24;
        g = rgbu.y >> 24;
        b = rgbu.z >> 24;
        u = rgbu.w >> 24;
        v = vs >> 24;
        fu = (rgbu.w >> 16) & 255u;
        fv = (vs >> 16) & 255u;
    } else {
        int du = (flags & RECORD_FLAG_FLIP_U) != 0u ? -1 : 1;
        int dv = (flags & RECORD_FLAG_FLIP_V) != 0u ? -1 : 1;
        ivec2 q = p - ivec2(sword(RECORD_WORD_SHIFT_X), sword(RECORD_WORD_SHIFT_Y));
        ivec2 m = ivec2(floorDiv(q.x, s), floorDiv(q.y, s));
        u = uint(sword(RECORD_WORD_SOURCE_X) + (m.x - sword(RECORD_WORD_ORIGIN_X)) * du) & 255u;
        v = uint(sword(RECORD_WORD_SOURCE_Y) + (m.y - sword(RECORD_WORD_ORIGIN_Y)) * dv) & 255u;
        ivec2 inside = q - m * s;
        if (du < 0) {
            inside.x = s - 1 - inside.x;
        }
        if (dv < 0) {
            inside.y = s - 1 - inside.y;
        }
        fu = uint(floorDiv(inside.x * 256 + 128, s));
        fv = uint(floorDiv(inside.y * 256 + 128, s));
    }
    if (kind != RECORD_OP_LINE) {
        if (textured) {
            if ((flags & RECORD_FLAG_READ_BACK) != 0u) {
                fore = readBackTexel(p, s);
            } else if ((flags & RECORD_FLAG_OUTLINE_TEXT) != 0u && outline.x > 0) {
                fore = outlineTexel(u, v, fu, fv);
            } else {
                fore = texel(u, v, fu, fv);
            }
            if (fore == 0u) {
                discard;
            }
            if ((flags & RECORD_FLAG_MODULATE) != 0u) {
                fore = modulate(fore, r, g, b);
            }
        } else {
            fore = pack(int(r), int(g), int(b));
        }
    }
    if ((flags & RECORD_FLAG_SEMI_TRANSPARENT) != 0u && (fore & kMaskBit) != 0u) {
        fore = blend(fore, dst, (flags >> RECORD_BLEND_SHIFT) & 3u);
    }
    if (maskRefused) {
        discard;
    }
    write(textured ? fore | maskSet : (fore & 0x7fffu) | maskSet);
}
