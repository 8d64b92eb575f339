#version 450
// The record renderer's quads: six vertices per axis-aligned rectangle given
// in target pixels; the fragment shader decides every covered pixel.

struct Quad {
    ivec4 rect;  // x0, y0, x1, y1
    uvec4 info;  // op, param, plane kind, unused
};

layout(std430, set = 0, binding = 0) readonly buffer Quads {
    Quad quads[];
};

layout(set = 1, binding = 0) uniform Target {
    vec2 size;
};

layout(location = 0) flat out uvec4 v_info;

void main() {
    Quad quad = quads[gl_VertexIndex / 6];
    int corner = gl_VertexIndex % 6;
    bool right = corner == 1 || corner == 3 || corner == 4;
    bool bottom = corner == 2 || corner == 4 || corner == 5;
    vec2 at = vec2(right ? quad.rect.z : quad.rect.x, bottom ? quad.rect.w : quad.rect.y);
    gl_Position = vec4(at.x / size.x * 2.0 - 1.0, -(at.y / size.y * 2.0 - 1.0), 0.0, 1.0);
    v_info = quad.info;
}
