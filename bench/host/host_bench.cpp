// The fixture title through the host at internal scale 1 with its window
// hidden: how long extracting its executable from its CHD takes, how long a
// main-window boot takes to its first picture (the first with the render
// device's bring-up, as a fresh process has it, then warm), and how many
// steps per second a 120-step headless run makes, paced to the field rate
// and with ORVANTA_NOPACE. Goal: the cold boot to the first picture under
// 2 s. Beside it, what provisioning costs every start of the stand-in title
// once its executable is in place: its disc's copy read from the CHD and
// compared with the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_host.h"
#include "keplin/cvar.h"
#include "psx/host/ExecutableProvisioning.h"
#include "psx/host/ExecutableSelection.h"
#include "psx/host/RunBudget.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleDisc.h"
#include "psx/host/TitleSession.h"
#include "psx/platform/Fs.h"
#include "support/available_title.h"
#include "support/display.h"
#include "vlm_stub_identity.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostbench::FixtureHost;
using psx::host::TitleSession;
using testsupport::kFixtureTitle;

constexpr int kExtractions = 5;
constexpr int kInPlaceStarts = 21;
constexpr std::uint64_t kSteps = 120;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What the process has read through read calls so far: rchar of /proc/self/io.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// What one piece of a start costs: its median time and the bytes the
// process read through read calls while its last round ran.
struct Cost {
    double milliseconds = 0;
    std::uint64_t bytesRead = 0;
};

// Runs the piece `kInPlaceStarts` times.
template <typename Piece>
Cost costOf(Piece&& piece) {
    const std::uint64_t probe = bytesReadSoFar();
    const std::uint64_t probeBytes = bytesReadSoFar() - probe;
    std::vector<double> times;
    Cost cost;
    for (int i = 0; i < kInPlaceStarts; ++i) {
        const std::uint64_t before = bytesReadSoFar();
        const Clock::time_point start = Clock::now();
        piece();
        times.push_back(millisecondsSince(start));
        cost.bytesRead = bytesReadSoFar() - before - probeBytes;
    }
    cost.milliseconds = median(times);
    return cost;
}

// A start of the stand-in title with its executable extracted before: the
// whole provisioning, then its two reads apart.
struct InPlaceStart {
    Cost whole;
    Cost disc;  // the disc opened, its executable read from the CHD and checked, the disc closed
    Cost file;  // the extracted file read back and compared with the disc's copy
    std::size_t executableBytes = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "host_bench: %s\n", what);
    std::exit(1);
}

InPlaceStart measureInPlaceStart(const std::filesystem::path& executable) {
    const psx::host::TitleIdentity& identity = vlmstub::kStubTitle;
    if (psx::host::provisionExecutable(identity, executable).outcome != psx::host::Provisioning::extracted) {
        fail("the stand-in's executable was not extracted");
    }
    InPlaceStart start;
    start.whole = costOf([&] {
        const psx::host::ProvisioningResult result = psx::host::provisionExecutable(identity, executable);
        if (result.outcome != psx::host::Provisioning::present || !result.problem.empty()) {
            fail("the stand-in's start did not find its executable in place");
        }
    });
    std::vector<std::uint8_t> fromDisc;
    start.disc = costOf([&] {
        psx::host::TitleDisc title(identity);
        fromDisc = psx::host::selectDiscExecutable(title.disc, identity).bytes;
    });
    start.file = costOf([&] {
        std::string error;
        const std::optional<std::vector<std::uint8_t>> kept = Fs::readFile(executable.string(), fromDisc.size(), error);
        if (fromDisc.empty() || !kept || *kept != fromDisc) {
            fail("the stand-in's disc and file differ");
        }
    });
    start.executableBytes = fromDisc.size();
    return start;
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
    return median(times);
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
    setenv("ORVANTA_VLM_DISC", ORVANTA_STAND_IN_DISC, 1);
    const InPlaceStart inPlace = measureInPlaceStart(vlmstub::kStubTitle.defaultExecutable("scratch/bin"));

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
    std::printf("stand-in start, executable in place: %8.2f ms (median of %d), %llu bytes read\n",
                inPlace.whole.milliseconds, kInPlaceStarts, static_cast<unsigned long long>(inPlace.whole.bytesRead));
    std::printf("  its disc's copy read from the CHD: %8.2f ms, %llu bytes read (the executable: %zu bytes)\n",
                inPlace.disc.milliseconds, static_cast<unsigned long long>(inPlace.disc.bytesRead),
                inPlace.executableBytes);
    std::printf("  the file read back and compared:   %8.2f ms, %llu bytes read\n", inPlace.file.milliseconds,
                static_cast<unsigned long long>(inPlace.file.bytesRead));
    std::printf("boot to first picture, cold:         %8.2f ms (goal: under 2000 ms)\n", coldBoot);
    std::printf("boot to first picture, warm:         %8.2f ms\n", warmBoot);
    std::printf("120-step headless run, paced:        %8.1f steps/s\n", paced);
    std::printf("120-step headless run, ORVANTA_NOPACE: %6.1f steps/s\n", unpaced);
    return 0;
}
