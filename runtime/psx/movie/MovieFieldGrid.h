#pragma once

#include <cstdint>

namespace psx::movie {

// Puts movie frames on display fields: each on the first field at or after
// its due time, and never two on one field.
class MovieFieldGrid {
public:
    struct Shown {
        std::int64_t fields = 0;  // fields since the last frame shown
        double shownMs = 0;       // the field's time from the movie's start
    };

    void start(double fieldMs) {
        fieldMs_ = fieldMs;
        lastField_ = 0;
    }
    Shown show(double dueMs);

    double fieldMs() const { return fieldMs_; }

private:
    double fieldMs_ = 0;
    std::int64_t lastField_ = 0;
};

}  // namespace psx::movie
