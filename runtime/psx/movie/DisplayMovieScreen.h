#pragma once

#include <cstdint>

#include "psx/movie/MovieScreen.h"

class Game;

namespace psx::movie {

// Shows the movie player's frames through the machine's display presenter:
// each frame is a host picture held for its deadline, and the fields it
// spans are owed to the present meter as a paced present's are, so the
// cadence accounting after a movie goes on from the right field.
class DisplayMovieScreen final : public MovieScreen {
public:
    explicit DisplayMovieScreen(Game& game) : game_(&game) {}

    void buildPicture(std::span<const std::uint8_t> rgba, psx::present::PixelSize size) override;
    void showPicture(double deadlineMs, std::int64_t fields) override;
    void showProgress() override;
    PresentCounts presentCounts() const override;
    bool windowShown() const override;

private:
    Game* game_;
};

}  // namespace psx::movie
