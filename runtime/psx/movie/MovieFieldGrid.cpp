#include "psx/movie/MovieFieldGrid.h"

#include <cmath>

namespace psx::movie {

namespace {

// Keeps a due time that falls on a field boundary, up to rounding, on that field.
constexpr double kBoundarySlack = 0.000000001;

}  // namespace

MovieFieldGrid::Shown MovieFieldGrid::show(double dueMs) {
    auto field = static_cast<std::int64_t>(std::ceil(dueMs / fieldMs_ - kBoundarySlack));
    if (field <= lastField_) {
        field = lastField_ + 1;
    }
    const Shown shown{field - lastField_, double(field) * fieldMs_};
    lastField_ = field;
    return shown;
}

}  // namespace psx::movie
