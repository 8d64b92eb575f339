#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "kit/gpu/VramRectangle.h"
#include "kit/gpu/hardware.h"

namespace kit::gpu {

// VRAM cut into tiles of TileWidth x TileHeight pixels, each holding the
// number of the last submitted job that touches it (jobs count from 1; 0 is
// none). Jobs are drawn in the order they were submitted, so a rectangle is
// settled once the largest number over its tiles is drawn: a wait goes no
// further than the newest job that can change what it reads, and marking a
// job costs a store per tile it covers (a small primitive's one to four).
// A tile is never cleared: a number already drawn asks for no wait.
template <int TileWidth, int TileHeight>
class JobTiles {
public:
    static_assert(kVramWidth % TileWidth == 0 && kVramHeight % TileHeight == 0, "tiles cover VRAM exactly");

    // Numbers only grow, so the job marked last is the newest of its tiles.
    void mark(const VramRectangle& rectangle, std::uint64_t job) {
        forEachTile(jobs_, rectangle, [&](std::uint64_t& tile) { tile = job; });
    }

    // The newest job that touches the rectangle, or 0.
    std::uint64_t newest(const VramRectangle& rectangle) const {
        std::uint64_t newest = 0;
        forEachTile(jobs_, rectangle, [&](std::uint64_t tile) { newest = std::max(newest, tile); });
        return newest;
    }

private:
    // Boxes lie inside VRAM, so their corners are not negative.
    static int tileColumn(int x) { return static_cast<int>(static_cast<unsigned>(x) / TileWidth); }
    static int tileRow(int y) { return static_cast<int>(static_cast<unsigned>(y) / TileHeight); }

    // `Jobs` is the tiles, const or not.
    template <class Jobs, class Visit>
    static void forEachTile(Jobs& jobs, const VramRectangle& rectangle, Visit&& visit) {
        rectangle.forEachBox([&](const VramBox& box) {
            for (int row = tileRow(box.y0); row <= tileRow(box.y1); ++row) {
                for (int column = tileColumn(box.x0); column <= tileColumn(box.x1); ++column) {
                    visit(jobs[row][column]);
                }
            }
        });
    }

    std::array<std::array<std::uint64_t, kVramWidth / TileWidth>, kVramHeight / TileHeight> jobs_{};
};

}  // namespace kit::gpu
