#version 450
// The overlay's geometry, given in pixels and moved by a translation.

layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 aCol;
layout(location = 2) in vec2 aUv;

layout(set = 1, binding = 0) uniform UBO {
    vec2 uTranslate;
    vec2 uViewport;
};

layout(location = 0) out vec4 vCol;
layout(location = 1) out vec2 vUv;

void main() {
    vec2 p = aPos + uTranslate;
    gl_Position = vec4(2.0 * p.x / uViewport.x - 1.0, -(2.0 * p.y / uViewport.y - 1.0), 0.0, 1.0);
    vCol = aCol;
    vUv = aUv;
}
