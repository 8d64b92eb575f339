#version 450
// The displayed area of a VRAM copy (one R8G8 texel per halfword, red the low
// byte) drawn into the present image, with the display's fade.

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_col;

layout(set = 2, binding = 0) uniform sampler2D u_vram;
layout(set = 3, binding = 0) uniform PC {
    ivec4 disp;  // source x (bytes for 24-bit), y, width, height
    ivec4 fade;  // mode (1 add, 2 subtract), red, green, blue
    ivec4 fmt;   // 24-bit flag, first row, end row
    ivec4 cols;  // first column, end column
};

uint halfwordAt(ivec2 texel) {
    vec2 rg = texelFetch(u_vram, texel, 0).rg;
    return uint(rg.r * 255.0 + 0.5) | (uint(rg.g * 255.0 + 0.5) << 8);
}

uint byteAt(int n, int row) {
    uint halfword = halfwordAt(ivec2((n >> 1) & 1023, row));
    return (n & 1) == 0 ? (halfword & 255u) : (halfword >> 8);
}

void main() {
    ivec2 t = disp.xy + ivec2(v_uv * vec2(disp.zw));
    if (t.y < fmt.y || t.y >= fmt.z || t.x < cols.x || t.x >= cols.y) {
        o_col = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    t = clamp(t, disp.xy, disp.xy + disp.zw - 1);
    vec3 colour;
    if (fmt.x == 1) {
        int column = clamp(int(v_uv.x * float(disp.z)), 0, disp.z - 1);
        int b = disp.x + 3 * column;
        colour = vec3(byteAt(b, t.y), byteAt(b + 1, t.y), byteAt(b + 2, t.y)) / 255.0;
    } else {
        uint h = halfwordAt(t);
        colour = vec3(h & 31u, (h >> 5) & 31u, (h >> 10) & 31u) / 31.0;
    }
    if (fade.x == 1) {
        colour = min(colour + vec3(fade.yzw) / 255.0, 1.0);
    } else if (fade.x == 2) {
        colour = max(colour - vec3(fade.yzw) / 255.0, 0.0);
    }
    o_col = vec4(colour, 1.0);
}
