#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "keplin/http.h"

class DbgServer;

namespace psx::debug {

// The process's one debug endpoint: a loopback HTTP listener whose command
// lines are handed, one at a time, to the game thread of whichever machine's
// DbgServer owns the channel. An HTTP worker waits at most kAnswerDeadline
// for the slot and the answer together; an answer that comes later reaches
// nobody. Every member is guarded by one mutex; the game thread never holds
// it while a command runs.
class DebugChannel {
public:
    // A command line the game thread took, with the submission it belongs to.
    struct TakenCommand {
        std::string line;
        std::uint64_t sequence = 0;
    };

    static constexpr std::chrono::seconds kAnswerDeadline{4};
    static constexpr std::string_view kTimeoutText = "(debug server: command timed out; game frozen or busy)\n";

    // Made before main, gone at exit; no machine owns it.
    static DebugChannel process;

    DebugChannel() = default;
    ~DebugChannel();
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    // Makes and starts the listener on the first call; later calls do
    // nothing, also after the first failed to listen.
    void listen(int port);

    // Game thread. The server answers the endpoint when it is free or already
    // its own; false when another machine's server holds it.
    bool claim(DbgServer& server);
    void release(const DbgServer& server);
    // The waiting command, for its owner only.
    std::optional<TakenCommand> take(const DbgServer& server);
    void answer(std::uint64_t takenSequence, std::string reply);

    // HTTP worker thread: the reply text, or kTimeoutText.
    std::string submit(std::string_view line);
    // The listener's request handler.
    keplin::http::Response respond(const keplin::http::Request& request);

private:
    // Sets the owner's quit request; false when no machine owns the endpoint.
    bool requestQuit();
    bool fromLocalTool(const keplin::http::Request& request) const;

    std::mutex mutex_;
    std::condition_variable changed_;  // pending, answered or sequence changed
    DbgServer* owner_ = nullptr;
    int port_ = 0;
    std::string command_;
    bool pending_ = false;
    std::uint64_t sequence_ = 0;  // the latest submission; a submission that gives up bumps it too
    std::string reply_;
    bool answered_ = false;
    std::uint64_t answeredSequence_ = 0;
    std::unique_ptr<keplin::http::Server> server_;
};

}  // namespace psx::debug
