#include "distfield/EdgeColoring.h"

#include <cmath>
#include <vector>

namespace distfield {

namespace {

bool isCorner(Vector2 incoming, Vector2 outgoing, double crossThreshold) {
    return dot(incoming, outgoing) <= 0 || std::fabs(cross(incoming, outgoing)) > crossThreshold;
}

// The two-channel colors, so that neighbouring ones share one channel.
constexpr EdgeColor kTwoChannel[3] = {EdgeColor::cyan, EdgeColor::magenta, EdgeColor::yellow};

// A small deterministic stream of choices from the seed.
class Choices {
public:
    explicit Choices(std::uint64_t seed) : state_(seed) {}
    int next(int count) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(count));
    }

private:
    std::uint64_t state_;
};

// The other two-channel colors than `current`, avoiding `banned` too when
// that leaves a choice.
int switchColor(int current, int banned, Choices& choices) {
    int options[2];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (i != current && i != banned) {
            options[count++] = i;
        }
    }
    if (count == 0) {
        return (current + 1) % 3;
    }
    return options[choices.next(count)];
}

std::vector<std::size_t> cornersOf(const Contour& contour, double crossThreshold) {
    std::vector<std::size_t> corners;
    const std::size_t count = contour.edges.size();
    for (std::size_t i = 0; i < count; ++i) {
        const EdgeSegment& previous = contour.edges[(i + count - 1) % count];
        if (isCorner(previous.direction(1).normalized(), contour.edges[i].direction(0).normalized(), crossThreshold)) {
            corners.push_back(i);
        }
    }
    return corners;
}

// One corner: the loop is a teardrop; three runs of edges get two colors
// around white, so the corner sees two different colors on its sides.
void colorTeardrop(Contour& contour, std::size_t corner, Choices& choices) {
    if (contour.edges.size() < 3) {
        std::vector<EdgeSegment> split;
        for (const EdgeSegment& edge : contour.edges) {
            const auto parts = edge.splitInThirds();
            split.insert(split.end(), parts.begin(), parts.end());
        }
        corner *= 3;
        contour.edges = std::move(split);
    }
    const int first = choices.next(3);
    const int last = switchColor(first, -1, choices);
    const EdgeColor runs[3] = {kTwoChannel[first], EdgeColor::white, kTwoChannel[last]};
    const std::size_t count = contour.edges.size();
    for (std::size_t j = 0; j < count; ++j) {
        contour.edges[(corner + j) % count].color = runs[3 * j / count];
    }
}

void colorBetweenCorners(Contour& contour, const std::vector<std::size_t>& corners, Choices& choices) {
    const std::size_t count = contour.edges.size();
    const int initial = choices.next(3);
    int current = initial;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        if (k > 0) {
            // The last run meets the first at the first corner: it must
            // differ from the first run's color as well.
            const bool lastRun = k + 1 == corners.size();
            current = switchColor(current, lastRun ? initial : -1, choices);
        }
        const std::size_t from = corners[k];
        const std::size_t to = corners[(k + 1) % corners.size()];
        std::size_t i = from;
        do {
            contour.edges[i].color = kTwoChannel[current];
            i = (i + 1) % count;
        } while (i != to);
    }
}

}  // namespace

void edgeColoringSimple(Shape& shape, double angleThreshold, std::uint64_t seed) {
    const double crossThreshold = std::sin(angleThreshold);
    Choices choices(seed);
    for (Contour& contour : shape.contours) {
        if (contour.edges.empty()) {
            continue;
        }
        const std::vector<std::size_t> corners = cornersOf(contour, crossThreshold);
        if (corners.empty()) {
            for (EdgeSegment& edge : contour.edges) {
                edge.color = EdgeColor::white;
            }
        } else if (corners.size() == 1) {
            colorTeardrop(contour, corners.front(), choices);
        } else {
            colorBetweenCorners(contour, corners, choices);
        }
    }
}

}  // namespace distfield
