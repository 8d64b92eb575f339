#version 450
// A parallelogram given in pixels: origin plus u and v axes.

layout(set = 1, binding = 0) uniform UBO {
    vec2 uOrigin;
    vec2 uAxisU;
    vec2 uAxisV;
    vec2 uViewport;
};

layout(location = 0) out vec2 v_uv;
layout(location = 1) out float v_x;
layout(location = 2) out float v_down;

const int kCorners[6] = int[6](0, 1, 2, 0, 2, 3);

void main() {
    int corner = kCorners[gl_VertexIndex % 6];
    float u = (corner == 1 || corner == 2) ? 1.0 : 0.0;
    float v = (corner == 2 || corner == 3) ? 1.0 : 0.0;
    vec2 p = uOrigin + u * uAxisU + v * uAxisV;
    gl_Position = vec4(2.0 * p.x / uViewport.x - 1.0, -(2.0 * p.y / uViewport.y - 1.0), 0.0, 1.0);
    v_uv = vec2(u, v);
    v_x = p.x;
    v_down = p.y / uViewport.y;
}
