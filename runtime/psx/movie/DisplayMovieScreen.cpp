/*
 * Adapts the movie player's screen to the display presenter. A frame's RGBA bytes become a host
 * picture with no blend. The picture is then shown at a deadline, with a note that carries the
 * on-screen record's fence and the field count. Those fields are first added to the present meter
 * as pending. Present counts and window visibility come from the meter and the sound output.
 */
#include "psx/movie/DisplayMovieScreen.h"

#include "psx/audio/SpuAudio.h"
#include "psx/debug/GpuPerf.h"
#include "psx/frame/FramePresenter.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::movie {
namespace {

// A movie frame is shown whole: no blend, no record behind it.
constexpr float kWholePicture = 1.0f;

}  // namespace

void DisplayMovieScreen::buildPicture(std::span<const std::uint8_t> rgba, psx::present::PixelSize size) {
    presenter_.buildHostPicture(rgba.data(), size, kWholePicture);
}

void DisplayMovieScreen::showPicture(double deadlineMs, std::int64_t fields) {
    // The fields are owed to the meter before the present is queued, as for a paced present.
    meter_.addPendingFields(static_cast<double>(fields));
    psx::present::PresentNote note;
    note.fence = frames_.fence();
    note.t = kWholePicture;
    note.fields = static_cast<std::int32_t>(fields);
    note.presents = 1;
    presenter_.showAt(deadlineMs, note);
}

void DisplayMovieScreen::showProgress() {
    // After a movie, the frame presenter's on-screen record is rebuilt as a progress completion
    // and shown at once, with no deadline.
    presenter_.build(psx::present::PresentCompletion::progress, frames_.onScreen());
    presenter_.show();
}

DisplayMovieScreen::PresentCounts DisplayMovieScreen::presentCounts() const {
    return {meter_.presents(), meter_.misses()};
}

bool DisplayMovieScreen::windowShown() const { return audio_.windowShown(); }

}  // namespace psx::movie
