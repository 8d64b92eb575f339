/*
 * Writes raw copies of guest main RAM and scratchpad to files. tick runs once per field, reads the
 * schedule on its first call, and asks capture for a snapshot when SIGUSR1 has arrived or the
 * field is scheduled. capture enforces the per-run limit and hands the path to writeRam, which
 * does the writing and the logging. The signal handler and tick share only the one flag.
 */
#include "psx/debug/Snapshotter.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string_view>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"

namespace psx::debug {
namespace {

constexpr std::string_view kSnap = "snap";

template <typename Memory>
std::string_view bytesOf(const Memory& memory) {
    return {reinterpret_cast<const char*>(memory.data()), memory.size()};
}

// Set by the signal handler, read and cleared by the next tick.
volatile std::sig_atomic_t snapshotRequested = 0;

extern "C" void requestSnapshot(int) { snapshotRequested = 1; }

}  // namespace

bool Snapshotter::writeRam(const Core& core, const std::string& path, std::string& error) {
    // Both failure branches below leave text in error, so the one non-empty test afterwards logs
    // and fails for either of them.
    error.clear();
    if (!Fs::ensureParentDirs(path)) {
        error = "cannot create the directory for '" + path + "'";
    } else if (!keplin::platform::write_file_atomically(path, bytesOf(core.ram), Fs::kReadableByAll, error) ||
               !keplin::platform::write_file_atomically(path + ".spad", bytesOf(core.scratchpad), Fs::kReadableByAll,
                                                        error)) {
        error = "cannot dump guest RAM: " + error;
    }
    if (!error.empty()) {
        error = psx::platform::HeldPath::named(error);
        keplin::error(kSnap, "{}", error);
        return false;
    }
    keplin::info(kSnap, "guest RAM -> {} (+ .spad)", psx::platform::HeldPath::named(path));
    return true;
}

void Snapshotter::configure() {
    configured = true;
    psx::config::SnapshotSchedule schedule = psx::config::snapshot_schedule();
    frames = std::move(schedule.frames);
    // tick finds listed frames by binary search, which needs this order.
    std::ranges::sort(frames);
    every = static_cast<std::uint32_t>(schedule.every);
    max = static_cast<std::uint32_t>(schedule.max);
    std::signal(SIGUSR1, requestSnapshot);
    keplin::debug(kSnap, "scheduled {} frame(s), every={}, max={} (kill -USR1 {})", frames.size(), every, max,
                  ::getpid());
}

void Snapshotter::tick(const Core& core, unsigned frame) {
    if (!configured) {
        configure();
    }
    // A signalled snapshot takes the place of a scheduled one on the same field, so a field is
    // never captured twice.
    if (snapshotRequested != 0) {
        snapshotRequested = 0;
        capture(core, frame, "SIGUSR1");
        return;
    }
    // An every of 0 turns the periodic case off and keeps the modulo away from zero; with
    // every=300, fields 0, 300, 600 and so on are captured.
    if ((every != 0 && frame % every == 0) || std::ranges::binary_search(frames, frame)) {
        capture(core, frame, "scheduled");
    }
}

void Snapshotter::capture(const Core& core, unsigned frame, const char* why) {
    // With max 0 nothing is ever written, because 0 >= 0 already takes this branch.
    if (written >= max) {
        keplin::warn(kSnap, "ORVANTA_SNAP_MAX={} reached; frame {} ({}) not written", max, frame, why);
        return;
    }
    std::string error;
    if (writeRam(core, "scratch/raw/snap_" + std::to_string(frame) + ".bin", error)) {
        ++written;
    }
}

}  // namespace psx::debug
