/*
 * Keeps the watchdog's state in one process-wide struct that the host layer's signal reporters
 * read, and drives the host alarm from it. The constructor installs three reporters: expiry, fault
 * and interrupt. It then arms only when a positive timeout is configured, starting with the grace
 * period. mainPresentComplete switches to the regular timeout, and each later progress call
 * re-arms with it. suspend and disable pass 0 to the alarm, and resume re-arms with the period in
 * force. Each reporter writes its text, the guest position when one is watched and a backtrace,
 * then exits with 134, 139 or 130.
 */
#include "psx/platform/Watchdog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/hle/gpr.h"
#include "psx/platform/watchdog_host.h"

namespace psx::platform {
namespace {

// Enough for every kind of file the process keeps open as it grows.
constexpr std::size_t kMostInterruptSteps = 4;

// Read by the reporters in signal context: plain values and lock-free atomics only.
struct State {
    // Both periods are clamped to int range by the constructor and stay 0 when no timeout is
    // configured.
    std::atomic<int> timeoutSeconds{0};
    std::atomic<int> graceSeconds{0};
    // Set only by the constructor when the timeout is positive; progress, mainPresentComplete and
    // resume do nothing while it is false.
    std::atomic<bool> armed{false};
    std::atomic<bool> mainPresenterReady{false};
    std::atomic<bool> suspended{false};
    std::atomic<bool> interruptReported{false};
    std::atomic<const volatile unsigned*> pcWord{nullptr};
    std::atomic<const unsigned*> registers{nullptr};
    // Filled by compare-exchange into the first empty slot and never cleared, so a handler can
    // walk them without locks.
    std::array<std::atomic<void (*)()>, kMostInterruptSteps> interruptSteps{};
};

State g_state;

using namespace psx::hle::gpr;

void write(const char* text) { watchdog_host::writeError(text, std::strlen(text)); }

// Writes exactly eight upper-case digits, most significant first, with no terminator; for example
// 0x1F becomes "0000001F".
void writeHex(char* out, unsigned value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = keplin::text::kUpperHexDigits[value & 15];
        value >>= 4;
    }
}

void writeGuestPosition() {
    const volatile unsigned* pcWord = g_state.pcWord.load();
    const unsigned* registers = g_state.registers.load();
    // Both pointers are needed, and each is loaded once so a concurrent forgetGuest cannot change
    // them in the middle of the line.
    if (pcWord == nullptr || registers == nullptr) {
        return;
    }
    char line[] = "[watchdog] guest pc=00000000 ra=00000000 sp=00000000\n";
    // The offsets 20, 32 and 44 are the first zeros after "pc=", " ra=" and " sp=".
    writeHex(line + 20, *pcWord);
    writeHex(line + 32, registers[kRa]);
    writeHex(line + 44, registers[kSp]);
    // The minus one leaves out the terminating NUL.
    watchdog_host::writeError(line, sizeof(line) - 1);
}

void reportExpired() {
    write("\n[watchdog] STUCK: no frame presented within the timeout — backtrace:\n");
    if (!g_state.mainPresenterReady) {
        write(
            "[watchdog] (tripped before the main presenter became ready — likely cold GPU initialization, not a "
            "hang; re-run, or raise ORVANTA_WATCHDOG_BOOT)\n");
    }
    writeGuestPosition();
    watchdog_host::writeBacktrace();
    // _Exit ends the process without running destructors or atexit handlers, which must not run
    // from a signal handler.
    std::_Exit(134);
}

void reportFault(const char* text, std::size_t length) {
    write("\n[watchdog] FAULT: backtrace:\n");
    watchdog_host::writeError(text, length);
    watchdog_host::writeBacktrace();
    std::_Exit(139);
}

void reportInterrupt() {
    // The exchange lets only the first SIGINT or SIGTERM run the steps and the report; a second
    // signal just exits.
    if (!g_state.interruptReported.exchange(true)) {
        for (const std::atomic<void (*)()>& step : g_state.interruptSteps) {
            if (void (*const run)() = step.load(); run != nullptr) {
                run();
            }
        }
        write("\n[watchdog] INTERRUPT (SIGINT/SIGTERM) — where it was stuck:\n");
        writeGuestPosition();
        watchdog_host::writeBacktrace();
    }
    std::_Exit(130);
}

void armCurrentPeriod() {
    // The grace period applies until the main presenter has shown its first picture.
    watchdog_host::arm(
        static_cast<unsigned>(g_state.mainPresenterReady ? g_state.timeoutSeconds : g_state.graceSeconds));
}

}  // namespace

Watchdog::Watchdog() {
    watchdog_host::install({&reportExpired, &reportFault, &reportInterrupt});
    const long long timeout = psx::config::watchdog_seconds();
    // The reporters stay installed even when the watchdog is never armed.
    if (timeout <= 0) {
        return;
    }
    const long long boot = psx::config::watchdog_boot_seconds();
    // A boot value of zero or more is used as given; otherwise the grace is at least 45 seconds,
    // so timeout 10 gives 45 and timeout 60 gives 60.
    const long long grace = boot >= 0 ? boot : std::max(45LL, timeout);
    g_state.timeoutSeconds = static_cast<int>(std::min<long long>(timeout, 0x7FFFFFFF));
    g_state.graceSeconds = static_cast<int>(std::min<long long>(grace, 0x7FFFFFFF));
    g_state.armed = true;
    // The process starts in the grace period, because the main presenter is not ready yet.
    watchdog_host::arm(static_cast<unsigned>(g_state.graceSeconds));
    keplin::info("watchdog", "armed: {}s frame-progress timeout ({}s grace until the main presenter is ready)",
                 g_state.timeoutSeconds, g_state.graceSeconds);
}

Watchdog::~Watchdog() { disable(); }

void Watchdog::progress() {
    if (g_state.armed && !g_state.suspended) {
        armCurrentPeriod();
    }
}

void Watchdog::mainPresentComplete() {
    if (!g_state.armed || g_state.suspended) {
        return;
    }
    // Skipped while suspended, so the regular timeout takes over only at a first picture shown
    // outside a suspension.
    g_state.mainPresenterReady = true;
    watchdog_host::arm(static_cast<unsigned>(g_state.timeoutSeconds));
}

void Watchdog::suspend() {
    g_state.suspended = true;
    if (g_state.armed) {
        watchdog_host::arm(0);
    }
}

void Watchdog::resume() {
    // The full period restarts here, so time spent suspended never counts toward the timeout.
    g_state.suspended = false;
    if (g_state.armed) {
        armCurrentPeriod();
    }
}

void Watchdog::disable() {
    g_state.armed = false;
    watchdog_host::arm(0);
}

bool Watchdog::armed() { return g_state.armed; }

void Watchdog::addInterruptStep(void (*step)()) {
    for (std::atomic<void (*)()>& slot : g_state.interruptSteps) {
        void (*expected)() = nullptr;
        // A step already in a filled slot ends the search, so adding the same step twice keeps one
        // copy.
        if (slot.compare_exchange_strong(expected, step) || expected == step) {
            return;
        }
    }
    keplin::fatal("watchdog", "more than {} interrupt steps", kMostInterruptSteps);
}

void Watchdog::watchGuest(const volatile unsigned* pcWord, const unsigned* registers) {
    // The registers are stored before pc, so a reporter that sees the new pc also sees its
    // registers.
    g_state.registers.store(registers);
    g_state.pcWord.store(pcWord);
}

void Watchdog::forgetGuest(const volatile unsigned* pcWord) {
    // Only the guest currently watched is forgotten, so a late call for an older guest leaves a
    // newer one in place.
    if (g_state.pcWord.load() != pcWord) {
        return;
    }
    g_state.pcWord.store(nullptr);
    g_state.registers.store(nullptr);
}

}  // namespace psx::platform
