#pragma once

#include "distfield/Vector2.h"

namespace distfield {

// Shape units to field texels: p -> scale · (p + translate). A texel's centre
// lies at its index + 0.5.
class Projection {
public:
    Projection() = default;
    Projection(Vector2 scale, Vector2 translate) : scale_(scale), translate_(translate) {}

    Vector2 project(Vector2 shapePoint) const { return scale_ * (shapePoint + translate_); }
    Vector2 unproject(Vector2 fieldPoint) const { return fieldPoint / scale_ - translate_; }
    Vector2 scale() const { return scale_; }
    Vector2 translate() const { return translate_; }

private:
    Vector2 scale_{1, 1};
    Vector2 translate_{};
};

}  // namespace distfield
