#version 450
// The overlay's texture (white for flat colour) times the premultiplied
// vertex colour.

layout(location = 0) in vec4 vCol;
layout(location = 1) in vec2 vUv;
layout(location = 0) out vec4 oCol;

layout(set = 2, binding = 0) uniform sampler2D uTex;

void main() {
    oCol = texture(uTex, vUv) * vCol;
}
