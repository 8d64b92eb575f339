#version 450
// One triangle that covers the whole target; no vertex buffers.

layout(location = 0) out vec2 v_uv;

void main() {
    int i = gl_VertexIndex;
    v_uv = vec2((i * 2) & 2, i & 2);
    gl_Position = vec4(2.0 * v_uv.x - 1.0, -(2.0 * v_uv.y - 1.0), 0.0, 1.0);
}
