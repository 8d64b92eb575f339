#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "psx/debug/DebugCommands.h"
#include "psx/debug/VerbRow.h"

class Core;
class Pad;

namespace psx::present {
class DisplayPresenter;
}

// The loopback debug server's side in one machine: it runs the command lines
// of the process's endpoint (DebugChannel) on the game thread while its
// machine owns the endpoint, between fields or in the pause loop, and keeps
// the pause state that its own verbs and the host's hotkeys drive. Besides
// the command table it knows five verbs: pause, step, play, frame and help;
// the quit words are answered by the endpoint itself.
class DbgServer {
public:
    // The server's own verbs as help lists them, before the command table's.
    static const std::array<psx::debug::VerbUsage, 5> kServerVerbs;

    // The table of its own machine, the pad whose host input the idle turns
    // poll and the presenter they repaint and count frames by.
    DbgServer(psx::debug::DebugCommands& commands, Pad& pad, psx::present::DisplayPresenter& presenter);
    ~DbgServer();
    DbgServer(const DbgServer&) = delete;
    DbgServer& operator=(const DbgServer&) = delete;

    // Takes the endpoint when it is free and starts the process's listener on
    // the configured port, once per process; nothing without a port.
    void start();
    // Makes this server the one answering the endpoint: false when another
    // machine's server holds it.
    bool claimEndpoint();
    // In the picker, verbs that read a machine go to the focused panel's
    // table (null while that panel has not booted).
    void routeMachineVerbsToPanel(psx::debug::DebugCommands* focused);
    // A client asked the run to quit; any thread.
    void requestQuit() { quitRequested_.store(true); }
    // Whether a quit waits to be taken, leaving it in place.
    bool quitRequestPending() const { return quitRequested_.load(); }
    // Takes a quit a client asked for: true once per request.
    bool takeQuitRequest() { return quitRequested_.exchange(false); }

    // Start of a field: holds the game thread while paused, until a step, a
    // play or a quit request.
    void honourPause(Core& core);
    // End of a field: runs at most one waiting command line.
    void service(Core& core);
    // One turn of a caller that keeps the game stopped: host input, the last
    // picture again, a waiting command, then a short sleep.
    void idleFrame(Core& core);
    // Runs one command line; each reply line is appended with its line feed.
    void runCommand(Core& core, std::string_view line, std::string& out);

    // The host's pause hotkey.
    void togglePause() {
        paused_ = !paused_;
        stepCredit_ = 0;
    }
    // Freezes the game after n more fields; the credit saturates.
    void addStep(std::uint32_t n);

private:
    friend struct DbgServerProbe;

    // One of the server's own verbs, run on the game thread.
    using ServerVerb = void (DbgServer::*)(const Core& core, const psx::debug::CommandArgs& args,
                                           const psx::debug::ReplyFunction& reply);
    static const std::array<psx::debug::VerbRow<ServerVerb>, 5> kServerRows;

    void pauseVerb(const Core& core, const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& reply);
    void stepVerb(const Core& core, const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& reply);
    void playVerb(const Core& core, const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& reply);
    void frameVerb(const Core& core, const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& reply);
    // The table of the machine a table or title verb acts on; null when the
    // picker's focused panel has none (the refusal is replied).
    psx::debug::DebugCommands* machineFor(const Core& core, std::string_view verb,
                                          const psx::debug::ReplyFunction& reply) const;

    psx::debug::DebugCommands& commands_;
    Pad& pad_;
    psx::present::DisplayPresenter& presenter_;
    bool paused_ = false;
    std::int32_t stepCredit_ = 0;  // fields still to run before freezing again
    // Set by HTTP workers under the channel's lock.
    std::atomic<bool> quitRequested_ = false;
    bool pickerMode_ = false;
    psx::debug::DebugCommands* focusedCommands_ = nullptr;
};
