#pragma once

namespace psx::platform {

// The process-wide frame-progress watchdog. Every shown picture re-arms an
// alarm; when none is shown within the timeout the process reports where it
// was stuck and exits with 134. It also installs the handlers that end the
// process on fatal signals (139) and on SIGINT or SIGTERM (130). Waits that
// are not hangs suspend it; until the main presenter has shown its first
// picture a longer grace period applies. One exists per process; the
// operations below act on the process-wide state.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    static void progress();
    static void mainPresentComplete();
    static void suspend();
    static void resume();
    static void disable();
    static bool armed();

    // Work that must reach the disk when SIGINT or SIGTERM ends the process,
    // done before it exits with 130. It runs in the signal handler, so it may
    // make async-signal-safe calls only. A step added twice runs once.
    static void addInterruptStep(void (*step)());

    // Where the running guest's pc and register block live, for the reports.
    static void watchGuest(const volatile unsigned* pcWord, const unsigned* registers);
    static void forgetGuest(const volatile unsigned* pcWord);
};

}  // namespace psx::platform
