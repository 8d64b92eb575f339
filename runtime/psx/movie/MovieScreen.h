#pragma once

#include <cstdint>
#include <span>

#include "psx/present/PixelSize.h"

namespace psx::movie {

// What the movie player needs of the display presenter and the frame pacer:
// building a movie frame's host picture, showing it at its time, the
// progress picture at the end, and the present counts it reports.
class MovieScreen {
public:
    struct PresentCounts {
        std::uint64_t presents = 0;
        std::uint64_t missed = 0;
    };

    virtual ~MovieScreen() = default;
    // Builds the host picture of a 4-byte-per-pixel frame at fade 1.0.
    virtual void buildPicture(std::span<const std::uint8_t> rgba, psx::present::PixelSize size) = 0;
    // Owes `fields` to the present meter, as a paced present does, and shows
    // the built picture at `deadlineMs` (pace-clock ms) with cadence {fields, 1}.
    virtual void showPicture(double deadlineMs, std::int64_t fields) = 0;
    // Builds and shows the progress picture that follows a movie.
    virtual void showProgress() = 0;
    virtual PresentCounts presentCounts() const = 0;
    // Whether the session's window is shown (host audio may open only then).
    virtual bool windowShown() const = 0;
};

}  // namespace psx::movie
