// The fixture title through the host at internal scale 1 with its window
// hidden: how long extracting its executable from its CHD takes, how long a
// main-window boot takes to its first picture (the first with the render
// device's bring-up, as a fresh process has it, then warm), and how many
// steps per second a 120-step headless run makes, paced to the field rate
// and with ORVANTA_NOPACE. Goal: the cold boot to the first picture under
// 2 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "fixture_host.h"
#include "keplin/cvar.h"
#include "psx/host/ExecutableProvisioning.h"
#include "psx/host/RunBudget.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "support/available_title.h"
#include "support/display.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostbench::FixtureHost;
using psx::host::TitleSession;
using testsupport::kFixtureTitle;

constexpr int kExtractions = 5;
constexpr std::uint64_t kSteps = 120;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianExtraction(const std::filesystem::path& executable) {
    std::vector<double> times;
    for (int i = 0; i < kExtractions; ++i) {
        std::filesystem::remove(executable);
        const Clock::time_point start = Clock::now();
        if (psx::host::provisionExecutable(kFixtureTitle, executable).outcome != psx::host::Provisioning::extracted) {
            std::fprintf(stderr, "host_bench: the fixture's executable was not extracted\n");
            std::exit(1);
        }
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Boots a main-window session; the time to its first picture in ms.
double boot(FixtureHost& host, std::unique_ptr<TitleSession>& session,
            const psx::host::TitleAvailability& availability) {
    session.reset();
    session = std::make_unique<TitleSession>(host.catalog, availability, TitleSession::Role::mainWindow, false,
                                             host.services);
    const Clock::time_point start = Clock::now();
    if (!session->boot()) {
        std::fprintf(stderr, "host_bench: the fixture did not boot\n");
        std::exit(1);
    }
    return millisecondsSince(start);
}

double stepsPerSecond(FixtureHost& host, TitleSession& session) {
    host.budget = psx::host::RunBudget{.limit = kSteps};
    const Clock::time_point start = Clock::now();
    while (session.end() == TitleSession::EndReason::none) {
        session.step();
    }
    return static_cast<double>(session.steps()) * 1000.0 / millisecondsSince(start);
}

}  // namespace

int main(int, char** argv) {
    testsupport::needDisplay("host_bench", argv);
    const hostbench::ScratchHome scratch("host-bench");

    const std::filesystem::path image = scratch / "fixture.chd";
    if (const testsupport::ToolRun made = testsupport::makeFixtureDisc(scratch.path(), image); made.status != 0) {
        std::fprintf(stderr, "host_bench: mkdisc failed: %s\n", made.output.c_str());
        return 1;
    }
    setenv("ORVANTA_FIXTURE_DISC", image.c_str(), 1);
    const std::filesystem::path executable = kFixtureTitle.defaultExecutable("scratch/bin");
    const double extraction = medianExtraction(executable);

    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(kFixtureTitle, executable, "fixture_title");
    FixtureHost host;
    std::unique_ptr<TitleSession> session;
    const double coldBoot = boot(host, session, availability);
    const double paced = stepsPerSecond(host, *session);
    const double warmBoot = boot(host, session, availability);
    keplin::cvar::find("ORVANTA_NOPACE")->apply("1", keplin::cvar::Layer::runtime);
    const double unpaced = stepsPerSecond(host, *session);
    session.reset();

    std::printf("fixture extraction from its CHD:     %8.2f ms (median of %d)\n", extraction, kExtractions);
    std::printf("boot to first picture, cold:         %8.2f ms (goal: under 2000 ms)\n", coldBoot);
    std::printf("boot to first picture, warm:         %8.2f ms\n", warmBoot);
    std::printf("120-step headless run, paced:        %8.1f steps/s\n", paced);
    std::printf("120-step headless run, ORVANTA_NOPACE: %6.1f steps/s\n", unpaced);
    return 0;
}
