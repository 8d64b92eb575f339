#include <cmath>
#include <cstdint>
#include <vector>

#include "distfield/Generator.h"

namespace distfield {

namespace {

enum Flag : std::uint8_t {
    kProtected = 1,
    kError = 2,
    // All three channels lie on the median's side of the outline: between two
    // such texels on one side no interpolation can cross it.
    kAgreeing = 4,
    // The median lies inside the outline.
    kInside = 8,
};

bool insideOf(float value) { return value > 0.5f; }

// Texels around every point where the edge color changes: their channels
// disagree on purpose, to keep the corner sharp.
void protectCorners(std::vector<std::uint8_t>& flags, const MsdfBitmap& field, const Shape& shape,
                    const Projection& projection) {
    for (const Contour& contour : shape.contours) {
        const std::size_t count = contour.edges.size();
        for (std::size_t i = 0; i < count; ++i) {
            const EdgeSegment& previous = contour.edges[(i + count - 1) % count];
            if (previous.color == contour.edges[i].color) {
                continue;
            }
            const Vector2 corner = projection.project(contour.edges[i].start());
            const int x0 = static_cast<int>(std::floor(corner.x - 0.5));
            const int y0 = static_cast<int>(std::floor(corner.y - 0.5));
            for (int y = y0; y <= y0 + 1; ++y) {
                for (int x = x0; x <= x0 + 1; ++x) {
                    if (x >= 0 && y >= 0 && x < field.width() && y < field.height()) {
                        flags[std::size_t(y) * field.width() + x] |= kProtected;
                    }
                }
            }
        }
    }
}

// Both texels of every neighbouring pair that the outline passes between.
void protectEdges(std::vector<std::uint8_t>& flags, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * width + x;
            const std::uint8_t side = flags[at] & kInside;
            if (x + 1 < width && (flags[at + 1] & kInside) != side) {
                flags[at] |= kProtected;
                flags[at + 1] |= kProtected;
            }
            if (y + 1 < height && (flags[at + width] & kInside) != side) {
                flags[at] |= kProtected;
                flags[at + width] |= kProtected;
            }
        }
    }
}

float lerpChannel(const float* a, const float* b, int k, double t) { return float(a[k] + t * (b[k] - a[k])); }

// Between texels a and b (both on one side of the outline) the interpolated
// median can only turn where two channels cross: when it crosses the outline
// there by more than a true distance could stray, and flattening a would
// shrink the stray enough, a is an artifact.
bool clashes(const float* a, const float* b, double threshold, double minImprovementRatio) {
    const float ma = median(a);
    const float mb = median(b);
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double da = a[i] - a[j];
            const double db = b[i] - b[j];
            if (!(da * db < 0)) {
                continue;
            }
            const double t = da / (da - db);
            const float m = median(lerpChannel(a, b, 0, t), lerpChannel(a, b, 1, t), lerpChannel(a, b, 2, t));
            const double expected = ma + t * (mb - ma);
            const double stray = std::fabs(m - expected);
            if (insideOf(m) == insideOf(ma) || stray <= threshold) {
                continue;
            }
            const float flat[3] = {ma, ma, ma};
            const float flattened =
                median(lerpChannel(flat, b, 0, t), lerpChannel(flat, b, 1, t), lerpChannel(flat, b, 2, t));
            if (stray >= minImprovementRatio * std::fabs(flattened - expected)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void msdfErrorCorrection(MsdfBitmap& field, const Shape& shape, const Projection& projection, Range range,
                         const ErrorCorrectionConfig& config) {
    if (config.mode == ErrorCorrectionConfig::Mode::disabled) {
        return;
    }
    const int width = field.width();
    const int height = field.height();
    std::vector<std::uint8_t> flags(std::size_t(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float* t = field(x, y);
            const int insideChannels = insideOf(t[0]) + insideOf(t[1]) + insideOf(t[2]);
            std::uint8_t& flag = flags[std::size_t(y) * width + x];
            flag = insideChannels >= 2 ? kInside : 0;
            if (insideChannels == 0 || insideChannels == 3) {
                flag |= kAgreeing;
            }
        }
    }
    protectCorners(flags, field, shape, projection);
    protectEdges(flags, width, height);

    // How much a true distance, in field values, can change over one step to
    // each neighbour.
    constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const Vector2 texel = Vector2{1, 1} / projection.scale();
    double thresholds[8];
    for (int n = 0; n < 8; ++n) {
        const double reach = Vector2{kNeighbours[n][0] * texel.x, kNeighbours[n][1] * texel.y}.length();
        thresholds[n] = config.minDeviationRatio * reach / std::fabs(range.width());
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t& flag = flags[std::size_t(y) * width + x];
            if (flag & kProtected) {
                continue;
            }
            const float* a = field(x, y);
            for (int n = 0; n < 8; ++n) {
                const int nx = x + kNeighbours[n][0];
                const int ny = y + kNeighbours[n][1];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                    continue;
                }
                const std::uint8_t other = flags[std::size_t(ny) * width + nx];
                if (((flag ^ other) & kInside) != 0 || (flag & other & kAgreeing) != 0) {
                    continue;
                }
                if (clashes(a, field(nx, ny), thresholds[n], config.minImprovementRatio)) {
                    flag |= kError;
                    break;
                }
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (flags[std::size_t(y) * width + x] & kError) {
                float* texel = field(x, y);
                const float middle = median(texel);
                texel[0] = texel[1] = texel[2] = middle;
            }
        }
    }
}

}  // namespace distfield
