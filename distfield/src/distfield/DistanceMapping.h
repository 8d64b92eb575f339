#pragma once

namespace distfield {

// The distances, in shape units, that map to 0 and to 1.
struct Range {
    double lower = 0;
    double upper = 0;

    double width() const { return upper - lower; }
};

// Signed distance (inside positive) to field value: the lower end of the
// range maps to 0 and the upper to 1, so a range symmetric around 0 puts the
// outline at 0.5.
class DistanceMapping {
public:
    explicit DistanceMapping(Range range) : scale_(1 / range.width()), offset_(-range.lower) {}

    double operator()(double distance) const { return scale_ * (distance + offset_); }

private:
    double scale_;
    double offset_;
};

}  // namespace distfield
