#pragma once

#include <atomic>
#include <cstdint>

// The loopback debug server of one Game. The debug-tools work fills it in;
// until then it keeps the pause state that the host's hotkeys drive, claims
// the process's endpoint and holds the quit request, which nothing sets yet.
class Core;

class DbgServer {
public:
    DbgServer() = default;
    ~DbgServer();
    DbgServer(const DbgServer&) = delete;
    DbgServer& operator=(const DbgServer&) = delete;

    // Starts the configured server; none is built yet.
    void start() {}
    // Makes this server the one answering the process's endpoint: false when
    // another machine's server holds it.
    bool claimEndpoint();
    // Takes a quit a client asked for: true once per request.
    bool takeQuitRequest() { return quitRequested.exchange(false); }

    // Blocks while a debug pause is in force; the pause itself comes with the debug tools.
    void honourPause(Core&) {}
    // Runs at most one pending debug command line.
    void service(Core&) {}
    void togglePause() {
        paused = !paused;
        stepCredit = 0;
    }
    // Freezes the game after n more fields.
    void addStep(std::int32_t n) {
        paused = true;
        stepCredit += n;
    }

    bool paused = false;
    std::int32_t stepCredit = 0;
    // Set by client threads.
    std::atomic<bool> quitRequested = false;
};
