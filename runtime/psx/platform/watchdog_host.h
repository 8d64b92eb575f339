#pragma once

#include <cstddef>

// The process's signal handlers and the raw, allocation-free output they use.
namespace psx::platform::watchdog_host {

// Called from signal handlers: they may only read static state and write with write(2).
struct Reporters {
    void (*expired)() = nullptr;                                    // SIGALRM
    void (*fault)(const char* text, std::size_t length) = nullptr;  // SIGSEGV, SIGBUS, SIGABRT
    void (*interrupt)() = nullptr;                                  // SIGINT, SIGTERM
};

// Installs the handlers for the six signals; they stay for the rest of the process.
void install(const Reporters& reporters);
// The POSIX alarm: SIGALRM after `seconds`, 0 cancels.
void arm(unsigned seconds);
void writeError(const char* text, std::size_t length);
// Up to 64 frames of the calling thread, symbolised straight to standard error.
void writeBacktrace();
// Worker threads call this first, so that the asynchronous signals the
// watchdog handles (SIGALRM, SIGINT, SIGTERM) reach the main thread.
void blockHandledSignals();

}  // namespace psx::platform::watchdog_host
