// The fixture title booted in a main-window session at internal scale 1 and
// run 30 steps: how long capturing its whole machine into a state file's
// bytes takes, how long restoring the machine from them takes, and how many
// bytes the file holds. Goal: capture and restore each under 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "keplin/cvar.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/state/MachineState.h"
#include "support/available_title.h"
#include "support/display.h"
#include "support/files.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/process_objects.h"

namespace {

using Clock = std::chrono::steady_clock;
using psx::host::TitleSession;

constexpr int kRounds = 15;
constexpr std::uint64_t kSteps = 30;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's copy alone. For an even count it
// returns the upper of the two middle values; with 15 rounds it is element 7.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Reports what failed and why on stderr, then ends the bench with status 1.
[[noreturn]] void fail(const char* what, const std::string& cause) {
    std::fprintf(stderr, "state_bench: %s: %s\n", what, cause.c_str());
    std::exit(1);
}

}  // namespace

int main(int, char** argv) {
    testsupport::needDisplay("state_bench", argv);
    // Overwrite flag 0 keeps any audio driver the caller set; otherwise SDL's dummy driver is
    // used.
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    testsupport::ScratchDirectory scratch("state-bench");
    // From here on, relative paths such as the catalog's scratch/bin resolve inside the scratch
    // directory.
    std::filesystem::current_path(scratch.path());
    // Both settings go in at the runtime layer before the session is built; the card file lives in
    // the scratch directory.
    keplin::cvar::find("ORVANTA_CARD")->apply((scratch / "card.mcr").string(), keplin::cvar::Layer::runtime);
    keplin::cvar::find("ORVANTA_NOPACE")->apply("1", keplin::cvar::Layer::runtime);

    psx::host::SingleTitleCatalog catalog{testsupport::kFixtureTitle, "scratch/bin",
                                          std::make_unique<testsupport::FixtureRuntime>()};
    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(testsupport::kFixtureTitle, "TEST_000.01", "fixture_title");
    testsupport::ProcessObjects process;
    TitleSession session(catalog, availability, TitleSession::Role::mainWindow, false, process.services);
    // A fixture that does not boot stops the bench before any timing.
    if (!session.boot()) {
        fail("boot", "the fixture did not boot");
    }
    for (std::uint64_t i = 0; i < kSteps; ++i) {
        session.step();
    }

    // The session is not stepped again after this point. Every round therefore captures the same
    // machine and restores the bytes it just captured.
    psx::state::MachineState machine(*session.core().stateParts);
    std::vector<double> captures;
    std::vector<double> restores;
    std::size_t bytes = 0;
    // bytes keeps the last round's file size. A capture is timed even when it fails, but fail then
    // exits before anything is printed.
    for (int round = 0; round < kRounds; ++round) {
        std::string error;
        Clock::time_point start = Clock::now();
        const std::optional<std::vector<std::uint8_t>> file = machine.capture(error);
        captures.push_back(millisecondsSince(start));
        if (!file) {
            fail("capture", error);
        }
        bytes = file->size();
        start = Clock::now();
        if (!machine.restore(*file, error)) {
            fail("restore", error);
        }
        restores.push_back(millisecondsSince(start));
    }

    std::printf("state capture of the booted fixture: %8.2f ms (median of %d; goal: under 50 ms)\n", median(captures),
                kRounds);
    std::printf("state restore of the booted fixture: %8.2f ms (median of %d; goal: under 50 ms)\n", median(restores),
                kRounds);
    std::printf("state file of the booted fixture:    %8zu bytes\n", bytes);
    return 0;
}
