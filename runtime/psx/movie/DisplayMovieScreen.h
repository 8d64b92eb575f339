#pragma once

#include <cstdint>

#include "psx/movie/MovieScreen.h"

class GpuPerf;
class SpuAudio;

namespace psx::frame {
class FramePresenter;
}
namespace psx::present {
class DisplayPresenter;
}

namespace psx::movie {

// Shows the movie player's frames through the machine's display presenter:
// each frame is a host picture held for its deadline, and the fields it
// spans are owed to the present meter as a paced present's are, so the
// cadence accounting after a movie goes on from the right field.
class DisplayMovieScreen final : public MovieScreen {
public:
    // The present meter counts the fields a movie frame spans; the frames
    // show the record on screen's fence; the window is shown as the sound
    // output sees it.
    DisplayMovieScreen(psx::present::DisplayPresenter& presenter, GpuPerf& meter,
                       const psx::frame::FramePresenter& frames, const SpuAudio& audio)
        : presenter_(presenter), meter_(meter), frames_(frames), audio_(audio) {}

    void buildPicture(std::span<const std::uint8_t> rgba, psx::present::PixelSize size) override;
    void showPicture(double deadlineMs, std::int64_t fields) override;
    void showProgress() override;
    PresentCounts presentCounts() const override;
    bool windowShown() const override;

private:
    psx::present::DisplayPresenter& presenter_;
    GpuPerf& meter_;
    const psx::frame::FramePresenter& frames_;
    const SpuAudio& audio_;
};

}  // namespace psx::movie
