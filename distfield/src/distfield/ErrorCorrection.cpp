#include <cmath>
#include <cstdint>
#include <vector>

#include "distfield/Generator.h"

namespace distfield {

namespace {

enum Flag : std::uint8_t {
    kProtected = 1,
    kError = 2,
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
void protectEdges(std::vector<std::uint8_t>& flags, const MsdfBitmap& field) {
    const int width = field.width();
    for (int y = 0; y < field.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = insideOf(median(field(x, y)));
            if (x + 1 < width && insideOf(median(field(x + 1, y))) != inside) {
                flags[std::size_t(y) * width + x] |= kProtected;
                flags[std::size_t(y) * width + x + 1] |= kProtected;
            }
            if (y + 1 < field.height() && insideOf(median(field(x, y + 1))) != inside) {
                flags[std::size_t(y) * width + x] |= kProtected;
                flags[std::size_t(y + 1) * width + x] |= kProtected;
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
    protectCorners(flags, field, shape, projection);
    protectEdges(flags, field);

    // How much a true distance, in field values, can change over one step to
    // each neighbour.
    const Vector2 texel = Vector2{1, 1} / projection.scale();
    const double perUnit = 1 / std::fabs(range.width());
    constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t& flag = flags[std::size_t(y) * width + x];
            if (flag & kProtected) {
                continue;
            }
            const float* a = field(x, y);
            for (const auto& step : kNeighbours) {
                const int nx = x + step[0];
                const int ny = y + step[1];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                    continue;
                }
                const float* b = field(nx, ny);
                if (insideOf(median(a)) != insideOf(median(b))) {
                    continue;
                }
                const double reach = Vector2{step[0] * texel.x, step[1] * texel.y}.length() * perUnit;
                if (clashes(a, b, config.minDeviationRatio * reach, config.minImprovementRatio)) {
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
