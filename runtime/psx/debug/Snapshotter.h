#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Core;

namespace psx::cd {
class Disc;
class CdController;
}  // namespace psx::cd

namespace psx::debug {

// Raw copies of guest main RAM and scratchpad at configured field numbers,
// every N fields, or when the process receives SIGUSR1; at most `max` per
// run. Reads its knobs on the first tick; never stops the game.
class Snapshotter {
public:
    // Main RAM (2 MiB) to `path`, then the scratchpad (1 KiB) to `path` +
    // ".spad", each replacing its file whole (an older dump stays whole when
    // the disk is full); the outcome is logged on "snap" and a failure's
    // cause left in `error`. The scratchpad is not written when the RAM was
    // not.
    static bool writeRam(const Core& core, const std::string& path, std::string& error);

    void configure();
    // The end of field `frame`: a signalled snapshot, else a scheduled one.
    void tick(const Core& core, unsigned frame);
    // Writes "scratch/raw/snap_<frame>.bin" unless the run's limit is reached.
    void capture(const Core& core, unsigned frame, const char* why);

    bool configured = false;
    std::vector<std::uint32_t> frames;  // sorted
    std::uint32_t every = 0;
    std::uint32_t max = 0;
    std::uint32_t written = 0;

    // What a snapshot's disc position is read from; not owned.
    psx::cd::Disc* disc = nullptr;
    psx::cd::CdController* cdController = nullptr;
};

}  // namespace psx::debug
