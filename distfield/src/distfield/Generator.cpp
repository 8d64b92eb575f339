#include "distfield/Generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "distfield/RowCrossings.h"

namespace distfield {

namespace {

// How far beside an edge the fill is probed to learn a contour's filled side,
// relative to the shape's size.
constexpr double kSideProbe = 1e-5;
// Edges farther from a texel than this many range widths are not measured.
constexpr double kCutoffRanges = 0.55;

// What one contour contributes at a point: per channel the pseudo-distance
// and the true distance it was chosen by, and the contour's own true signed
// distance. Positive is the contour's filled side.
struct ContourSample {
    double channels[3];
    double channelTrue[3];
    double distance;
};

// A contour as the generator sees it.
struct ContourInfo {
    // +1 when the fill lies left of the edges' direction, -1 when right, 0
    // when no edge of the contour borders the fill (it is buried in it).
    int polarity = 0;
    // The filled side is the side the contour encloses.
    bool island = false;
    Bounds bounds;
    std::vector<Bounds> edgeBounds;
};

double boundsDistanceSquared(const Bounds& b, Vector2 p) {
    const double dx = std::max({b.left - p.x, 0.0, p.x - b.right});
    const double dy = std::max({b.bottom - p.y, 0.0, p.y - b.top});
    return dx * dx + dy * dy;
}

int fillPolarity(const Shape& shape, const Contour& contour, double probe) {
    for (const EdgeSegment& edge : contour.edges) {
        const Vector2 middle = edge.point(0.5);
        const Vector2 left = probe * edge.direction(0.5).normalized().leftNormal();
        const bool leftFilled = shape.windingAt(middle + left) != 0;
        const bool rightFilled = shape.windingAt(middle - left) != 0;
        if (leftFilled != rightFilled) {
            return leftFilled ? 1 : -1;
        }
    }
    return 0;
}

bool boundsMeet(const Bounds& a, const Bounds& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// True when every end point of `inner` lies within `outer`.
bool nestedIn(const Contour& inner, const Contour& outer) {
    for (const EdgeSegment& edge : inner.edges) {
        if (outer.windingAt(edge.start()) == 0) {
            return false;
        }
    }
    return true;
}

class FieldSampler {
public:
    FieldSampler(const Shape& shape, double cutoff, bool overlapSupport)
        : shape_(shape), cutoff_(cutoff), overlapSupport_(overlapSupport) {
        const Bounds all = shape.getBounds();
        const double size = all.empty() ? 1 : std::max(all.right - all.left, all.top - all.bottom);
        const std::size_t count = shape.contours.size();
        contours_.resize(count);
        for (std::size_t c = 0; c < count; ++c) {
            const Contour& contour = shape.contours[c];
            ContourInfo& info = contours_[c];
            info.polarity = fillPolarity(shape, contour, kSideProbe * size);
            info.island = info.polarity != 0 && info.polarity == contour.orientation();
            for (const EdgeSegment& edge : contour.edges) {
                Bounds bounds;
                edge.extendBounds(bounds);
                info.edgeBounds.push_back(bounds);
                edge.extendBounds(info.bounds);
            }
        }
        // Contours can only overlap where their bounds do; of two that do,
        // one may still lie wholly within the other.
        overlapping_.assign(count * count, false);
        for (std::size_t a = 0; overlapSupport && a < count; ++a) {
            for (std::size_t b = a + 1; b < count; ++b) {
                const bool overlap = boundsMeet(contours_[a].bounds, contours_[b].bounds) &&
                                     !nestedIn(shape.contours[a], shape.contours[b]) &&
                                     !nestedIn(shape.contours[b], shape.contours[a]);
                overlapping_[a * count + b] = overlapping_[b * count + a] = overlap;
            }
        }
        samples_.resize(count);
        rowEdges_.resize(count);
    }

    // Keeps, per contour, the edges whose bounds come within the cutoff of
    // the row at y: the only ones a texel of the row can need.
    void beginRow(double y) {
        for (std::size_t c = 0; c < contours_.size(); ++c) {
            rowEdges_[c].clear();
            const std::vector<Bounds>& bounds = contours_[c].edgeBounds;
            for (std::size_t e = 0; e < bounds.size(); ++e) {
                if (bounds[e].bottom - cutoff_ <= y && y <= bounds[e].top + cutoff_) {
                    rowEdges_[c].push_back(static_cast<int>(e));
                }
            }
        }
    }

    // The three channels at p, given the fill's windings there.
    void sample(Vector2 p, const RowWalk& walk, double out[3]) {
        const std::size_t count = shape_.contours.size();
        for (std::size_t c = 0; c < count; ++c) {
            if (contours_[c].polarity != 0) {
                sampleContour(c, p, walk.contourWinding(c) != 0, samples_[c]);
            }
        }
        if (!overlapSupport_) {
            nearestPerChannel(out);
            return;
        }
        const int chosen = walk.winding() != 0 ? chooseInside() : chooseOutside();
        if (chosen < 0) {
            nearestPerChannel(out);
            return;
        }
        std::copy(samples_[chosen].channels, samples_[chosen].channels + 3, out);
    }

private:
    void sampleContour(std::size_t c, Vector2 p, bool enclosed, ContourSample& sample) const {
        const ContourInfo& info = contours_[c];
        // Far from every edge only the side matters: the value saturates.
        const bool filledSide = info.island == enclosed;
        const double far = filledSide ? cutoff_ : -cutoff_;
        sample.distance = far;
        for (int k = 0; k < 3; ++k) {
            sample.channels[k] = far;
            sample.channelTrue[k] = cutoff_;
        }
        const double cutoffSquared = cutoff_ * cutoff_;
        if (rowEdges_[c].empty() || boundsDistanceSquared(info.bounds, p) > cutoffSquared) {
            return;
        }
        const Contour& contour = shape_.contours[c];
        SignedDistance nearest;
        SignedDistance channelNearest[3];
        int channelEdge[3] = {-1, -1, -1};
        double channelParam[3] = {0, 0, 0};
        for (const int e : rowEdges_[c]) {
            const EdgeSegment& edge = contour.edges[e];
            // An edge whose bounds lie beyond the cutoff, or beyond every
            // distance it could still improve, cannot matter.
            const double reachSquared = boundsDistanceSquared(info.edgeBounds[e], p);
            if (reachSquared > cutoffSquared) {
                continue;
            }
            double needed = std::fabs(nearest.distance);
            for (int k = 0; k < 3; ++k) {
                if (hasChannel(edge.color, k)) {
                    needed = std::max(needed, std::fabs(channelNearest[k].distance));
                }
            }
            if (reachSquared > needed * needed) {
                continue;
            }
            double param = 0;
            const SignedDistance distance = edge.signedDistance(p, param);
            if (distance < nearest) {
                nearest = distance;
            }
            for (int k = 0; k < 3; ++k) {
                if (hasChannel(edge.color, k) && distance < channelNearest[k]) {
                    channelNearest[k] = distance;
                    channelEdge[k] = e;
                    channelParam[k] = param;
                }
            }
        }
        if (std::fabs(nearest.distance) > cutoff_) {
            return;
        }
        sample.distance = info.polarity * nearest.distance;
        for (int k = 0; k < 3; ++k) {
            if (channelEdge[k] < 0) {
                sample.channels[k] = sample.distance >= 0 ? cutoff_ : -cutoff_;
                continue;
            }
            sample.channelTrue[k] = std::fabs(channelNearest[k].distance);
            SignedDistance pseudo = channelNearest[k];
            contour.edges[channelEdge[k]].toPseudoDistance(pseudo, p, channelParam[k]);
            sample.channels[k] = info.polarity * pseudo.distance;
        }
    }

    // Without regard to overlaps: each channel from the contour whose edge of
    // that channel is nearest.
    void nearestPerChannel(double out[3]) const {
        for (int k = 0; k < 3; ++k) {
            double best = std::numeric_limits<double>::infinity();
            out[k] = -cutoff_;
            for (std::size_t c = 0; c < samples_.size(); ++c) {
                if (contours_[c].polarity != 0 && samples_[c].channelTrue[k] < best) {
                    best = samples_[c].channelTrue[k];
                    out[k] = samples_[c].channels[k];
                }
            }
        }
    }

    bool overlap(std::size_t a, std::size_t b) const { return overlapping_[a * samples_.size() + b]; }

    // Inside the fill the nearest contour whose filled side holds the point
    // bounds it, except that islands overlapping each other fill together:
    // among those the farthest edge counts, since the nearer ones are buried.
    int chooseInside() const {
        int chosen = -1;
        double chosenDistance = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < samples_.size(); ++c) {
            if (contours_[c].polarity == 0 || samples_[c].distance <= 0) {
                continue;
            }
            std::size_t source = c;
            if (contours_[c].island) {
                for (std::size_t o = 0; o < samples_.size(); ++o) {
                    if (contours_[o].polarity != 0 && contours_[o].island && samples_[o].distance > 0 &&
                        overlap(c, o) && samples_[o].distance > samples_[source].distance) {
                        source = o;
                    }
                }
            }
            if (samples_[source].distance < chosenDistance) {
                chosenDistance = samples_[source].distance;
                chosen = static_cast<int>(source);
            }
        }
        return chosen;
    }

    // Outside the fill, the mirror image: overlapping holes empty together.
    int chooseOutside() const {
        int chosen = -1;
        double chosenDistance = -std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < samples_.size(); ++c) {
            if (contours_[c].polarity == 0 || samples_[c].distance >= 0) {
                continue;
            }
            std::size_t source = c;
            if (!contours_[c].island) {
                for (std::size_t o = 0; o < samples_.size(); ++o) {
                    if (contours_[o].polarity != 0 && !contours_[o].island && samples_[o].distance < 0 &&
                        overlap(c, o) && samples_[o].distance < samples_[source].distance) {
                        source = o;
                    }
                }
            }
            if (samples_[source].distance > chosenDistance) {
                chosenDistance = samples_[source].distance;
                chosen = static_cast<int>(source);
            }
        }
        return chosen;
    }

    const Shape& shape_;
    double cutoff_;
    bool overlapSupport_;
    std::vector<ContourInfo> contours_;
    std::vector<bool> overlapping_;
    std::vector<ContourSample> samples_;
    std::vector<std::vector<int>> rowEdges_;
};

bool usable(const Projection& projection, Range range) {
    const Vector2 scale = projection.scale();
    const Vector2 translate = projection.translate();
    return std::isfinite(scale.x) && std::isfinite(scale.y) && scale.x > 0 && scale.y > 0 &&
           std::isfinite(translate.x) && std::isfinite(translate.y) && std::isfinite(range.lower) &&
           std::isfinite(range.upper) && range.width() != 0;
}

}  // namespace

bool generateMSDF(MsdfBitmap& field, const Shape& shape, const Projection& projection, Range range,
                  const MSDFGeneratorConfig& config) {
    if (!usable(projection, range)) {
        return false;
    }
    const DistanceMapping mapping(range);
    // Beyond half the range every value saturates; the margin leaves room
    // for the pseudo-distances that keep corners sharp.
    const double cutoff = kCutoffRanges * std::fabs(range.width());
    FieldSampler sampler(shape, cutoff, config.overlapSupport);
    for (int y = 0; y < field.height(); ++y) {
        const double rowY = projection.unproject({0, y + 0.5}).y;
        const RowCrossings row(shape, rowY);
        RowWalk walk(row, shape.contours.size());
        sampler.beginRow(rowY);
        for (int x = 0; x < field.width(); ++x) {
            const Vector2 p = projection.unproject({x + 0.5, y + 0.5});
            walk.advanceTo(p.x);
            double distances[3];
            sampler.sample(p, walk, distances);
            float* texel = field(x, y);
            for (int k = 0; k < 3; ++k) {
                texel[k] = static_cast<float>(mapping(distances[k]));
            }
        }
    }
    if (config.errorCorrection.mode != ErrorCorrectionConfig::Mode::disabled) {
        msdfErrorCorrection(field, shape, projection, range, config.errorCorrection);
    }
    return true;
}

void distanceSignCorrection(MsdfBitmap& field, const Shape& shape, const Projection& projection, FillRule fillRule) {
    static_cast<void>(fillRule);  // non-zero is the only rule
    for (int y = 0; y < field.height(); ++y) {
        const RowCrossings row(shape, projection.unproject({0, y + 0.5}).y);
        RowWalk walk(row, shape.contours.size());
        for (int x = 0; x < field.width(); ++x) {
            walk.advanceTo(projection.unproject({x + 0.5, y + 0.5}).x);
            float* texel = field(x, y);
            const float middle = median(texel);
            const bool filled = walk.winding() != 0;
            if (middle != 0.5f && (middle > 0.5f) != filled) {
                for (int k = 0; k < 3; ++k) {
                    texel[k] = 1.0f - texel[k];
                }
            }
        }
    }
}

}  // namespace distfield
