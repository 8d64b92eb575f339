#version 450
// A region of an image stretched over the target, dimmed by the fade.

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_col;

layout(set = 2, binding = 0) uniform sampler2D u_img;
layout(set = 3, binding = 0) uniform PC {
    vec4 fade;    // x: brightness factor
    vec4 source;  // xy: origin, zw: extent, normalised
};

void main() {
    vec3 colour = texture(u_img, source.xy + v_uv * source.zw).rgb;
    o_col = vec4(colour * fade.x, 1.0);
}
