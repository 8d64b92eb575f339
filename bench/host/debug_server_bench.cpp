// The debug endpoint's round trip: a local tool posts "frame" to a fixture
// run that steps unpaced with its window hidden, and waits for the answer,
// which the game thread gives at the end of a field. Goal: under 17 ms, a
// field at 60 Hz. Like host_bench it runs itself again under a private Xvfb
// when there is no display.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixture_host.h"
#include "keplin/cvar.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "support/available_title.h"
#include "support/display.h"
#include "support/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::kFixtureTitle;

constexpr int kRoundTrips = 200;

void setKnob(const char* name, const std::string& value) {
    if (!keplin::cvar::find(name)->apply(value, keplin::cvar::Layer::runtime)) {
        std::fprintf(stderr, "debug_server_bench: %s refused '%s'\n", name, value.c_str());
        std::exit(1);
    }
}

// Round trips in ms, once the endpoint answers; empty when it never does.
std::vector<double> roundTrips(std::uint16_t port) {
    const Clock::time_point boot = Clock::now();
    while (testsupport::postCommand(port, "frame").status != 200) {
        if (Clock::now() - boot > std::chrono::seconds(30)) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> times;
    for (int i = 0; i < kRoundTrips; ++i) {
        const Clock::time_point start = Clock::now();
        if (testsupport::postCommand(port, "frame").status != 200) {
            return {};
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

}  // namespace

int main(int, char** argv) {
    testsupport::needDisplay("debug_server_bench", argv);
    const hostbench::ScratchHome scratch("debug-server-bench");
    const std::uint16_t port = testsupport::freeLoopbackPort();
    setKnob("ORVANTA_DEBUG_SERVER", std::to_string(port));
    setKnob("ORVANTA_NOPACE", "1");

    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(kFixtureTitle, scratch / "TEST_000.01", "fixture_title");
    hostbench::FixtureHost host;
    psx::host::TitleSession session(host.catalog, availability, psx::host::TitleSession::Role::mainWindow, false,
                                    host.services);
    if (!session.boot()) {
        std::fprintf(stderr, "debug_server_bench: the fixture did not boot\n");
        return 1;
    }
    session.claimDebugEndpoint();

    std::atomic<bool> done = false;
    std::vector<double> times;
    std::thread client([&] {
        times = roundTrips(port);
        done = true;
    });
    while (!done && session.end() == psx::host::TitleSession::EndReason::none) {
        session.step();
    }
    client.join();
    if (times.empty()) {
        std::fprintf(stderr, "debug_server_bench: the endpoint did not answer\n");
        return 1;
    }
    const std::uint64_t steps = session.steps();
    std::sort(times.begin(), times.end());
    std::printf("debug endpoint, \"frame\" on an unpaced fixture run (%d round trips over %llu steps):\n", kRoundTrips,
                static_cast<unsigned long long>(steps));
    std::printf("  median %6.2f ms, 95th percentile %6.2f ms, worst %6.2f ms (goal: under 17 ms)\n",
                times[times.size() / 2], times[times.size() * 95 / 100], times.back());
    return 0;
}
