#include "psx/movie/DisplayMovieScreen.h"

#include "psx/game/Game.h"

namespace psx::movie {
namespace {

// A movie frame is shown whole: no blend, no record behind it.
constexpr float kWholePicture = 1.0f;

}  // namespace

void DisplayMovieScreen::buildPicture(std::span<const std::uint8_t> rgba, psx::present::PixelSize size) {
    game_->displayPresenter.buildHostPicture(rgba.data(), size, kWholePicture);
}

void DisplayMovieScreen::showPicture(double deadlineMs, std::int64_t fields) {
    game_->gpuPerf.addPendingFields(static_cast<double>(fields));
    psx::present::PresentNote note;
    note.fence = game_->framePresenter.fence();
    note.t = kWholePicture;
    note.fields = static_cast<std::int32_t>(fields);
    note.presents = 1;
    game_->displayPresenter.showAt(deadlineMs, note);
}

void DisplayMovieScreen::showProgress() {
    game_->displayPresenter.build(psx::present::PresentCompletion::progress, game_->framePresenter.onScreen());
    game_->displayPresenter.show();
}

DisplayMovieScreen::PresentCounts DisplayMovieScreen::presentCounts() const {
    return {game_->gpuPerf.presents(), game_->gpuPerf.misses()};
}

bool DisplayMovieScreen::windowShown() const { return game_->spuAudio.windowShown(); }

}  // namespace psx::movie
