/*
 * Routes six signals to the reporter callbacks saved by install, and offers unbuffered stderr
 * output and a per-thread signal mask for use around them.
 */
#include "psx/platform/watchdog_host.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

namespace psx::platform::watchdog_host {
namespace {

Reporters g_reporters;

// "[watchdog] signal = 00\n" with the signal number's two digits.
void onFatalSignal(int signal) {
    char line[] = "[watchdog] signal = 00\n";
    // sizeof counts the newline and terminator, so -4 and -3 are the two zero digits; signal 11
    // gives "11", and only the last two digits of a larger number appear.
    line[sizeof(line) - 4] = static_cast<char>('0' + (signal / 10) % 10);
    line[sizeof(line) - 3] = static_cast<char>('0' + signal % 10);
    if (g_reporters.fault != nullptr) {
        // The length leaves out the terminator.
        g_reporters.fault(line, sizeof(line) - 1);
    }
}

void onInterrupt(int) {
    if (g_reporters.interrupt != nullptr) {
        g_reporters.interrupt();
    }
}

void onAlarm(int) {
    if (g_reporters.expired != nullptr) {
        g_reporters.expired();
    }
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART, so a system call the signal interrupts fails with EINTR rather than resuming.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void install(const Reporters& reporters) {
    // The first backtrace() loads the unwinder and may allocate, which must
    // not happen for the first time inside a signal handler.
    void* warmUp[1];
    backtrace(warmUp, 1);
    g_reporters = reporters;
    handle(SIGSEGV, onFatalSignal);
    handle(SIGBUS, onFatalSignal);
    handle(SIGABRT, onFatalSignal);
    handle(SIGINT, onInterrupt);
    handle(SIGTERM, onInterrupt);
    handle(SIGALRM, onAlarm);
}

void arm(unsigned seconds) { alarm(seconds); }

void writeError(const char* text, std::size_t length) {
    // Loops over partial writes; a failed or zero-length write gives up silently, since there is
    // nowhere else to report it.
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeBacktrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void blockHandledSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGALRM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Only the calling thread's mask changes; the fatal signals stay unblocked, so they still
    // reach the thread that raised them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace psx::platform::watchdog_host
