#pragma once

#include <vector>

namespace distfield {

// A field of N floats per texel; row 0 is the bottom row.
template <int N>
class Bitmap {
public:
    Bitmap(int width, int height) : width_(width), height_(height), texels_(std::size_t(width) * height * N) {}

    int width() const { return width_; }
    int height() const { return height_; }
    float* operator()(int x, int y) { return &texels_[(std::size_t(y) * width_ + x) * N]; }
    const float* operator()(int x, int y) const { return &texels_[(std::size_t(y) * width_ + x) * N]; }

private:
    int width_;
    int height_;
    std::vector<float> texels_;
};

using MsdfBitmap = Bitmap<3>;

// The middle one of a texel's three channels: the field's distance.
inline float median(float a, float b, float c) {
    return a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));
}
inline float median(const float* texel) { return median(texel[0], texel[1], texel[2]); }

}  // namespace distfield
